/*
 * Table-driven tests of label-name extraction, the scan flags, label filtering and item-list
 * replacement. Each case is parsed with json_of and tagged with SCOPED_TRACE, so a failure names
 * its input.
 */
#include "ombrel/shared/list_filters.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

// The cases cover a mixed array that keeps "" but skips {"id": 1} and 7, and an empty outer labels
// array that hides nested ones. They also cover a string labels value, key order putting "a"
// before "b", duplicates kept, a non-string name, and a labels object that is walked as an
// ordinary object to find "deep".
TEST(ExtractLabelNames, ReadsTheShapesLabelsComeIn) {
  const struct {
    const char* value;
    Names names;
  } cases[] = {
      {R"({"labels": ["ui", {"name": "docs"}, {"id": 1}, 7, ""]})", {"ui", "docs", ""}},
      // The outer array is read and nothing below it.
      {R"({"labels": [], "nested": {"labels": ["x"]}})", {}},
      // A bare string outside a "labels" array is no name.
      {R"({"labels": "ui"})", {}},
      // Members in key order.
      {R"({"b": {"labels": ["two"]}, "a": {"labels": ["one"]}})", {"one", "two"}},
      {R"([{"labels": ["a"]}, {"labels": ["a", "b"]}])", {"a", "a", "b"}},
      {R"({"labels": [{"name": 5}]})", {}},
      {R"({"labels": {"labels": ["deep"]}})", {"deep"}},
      {R"("ui")", {}},
      {"null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(extract_label_names(json_of(c.value)), c.names);
  }
}

// An empty labels array still counts as found with nothing skipped. This keeps "no labels" apart
// from "labels not described", while a string labels value counts as no array at all.
TEST(ScanLabelNames, TellsWhetherTheLabelsWereDescribedCompletely) {
  LabelScan complete = scan_label_names(json_of(R"({"labels": ["a", {"name": "b"}]})"));
  EXPECT_TRUE(complete.found_label_array);
  EXPECT_FALSE(complete.skipped_elements);

  LabelScan empty = scan_label_names(json_of(R"({"labels": []})"));
  EXPECT_TRUE(empty.found_label_array);
  EXPECT_FALSE(empty.skipped_elements);

  LabelScan partial = scan_label_names(json_of(R"({"labels": ["a", {"id": 4}]})"));
  EXPECT_TRUE(partial.found_label_array);
  EXPECT_TRUE(partial.skipped_elements);

  EXPECT_FALSE(scan_label_names(json_of(R"({"number": 7})")).found_label_array);
  EXPECT_FALSE(scan_label_names(json_of(R"({"labels": "ui"})")).found_label_array);
}

// Matching is case-sensitive ("Urgent" against "urgent"), and an element without labels fails any
// non-empty filter. An "items" object keeps its "total" of 3 unrecomputed. An "issues" list is
// rebuilt into a new object that drops "page", and an answer without any list gives empty items.
TEST(FilterByLabels, KeepsIssuesCarryingEveryWantedLabel) {
  const struct {
    const char* answer;
    Names wanted;
    const char* printed;
  } cases[] = {
      {R"([{"labels": ["urgent"]}])", {"Urgent"}, R"({"items": []})"},
      {R"([{"n": 1, "labels": ["urgent", "ui", "docs"]}, {"n": 2, "labels": ["urgent"]}])",
       {"urgent", "ui"},
       R"({"items": [{"n": 1, "labels": ["urgent", "ui", "docs"]}]})"},
      {R"([{"n": 1}])", {"a"}, R"({"items": []})"},
      {R"({"items": [{"n": 1}, {"n": 2, "labels": ["x"]}, {"n": 3}], "total": 3})",
       {"x"},
       R"({"items": [{"n": 2, "labels": ["x"]}], "total": 3})"},
      {R"({"issues": [{"n": 1, "labels": ["x"]}, {"n": 2}], "page": 1})",
       {"x"},
       R"({"items": [{"n": 1, "labels": ["x"]}]})"},
      {R"({"message": "nothing"})", {"x"}, R"({"items": []})"},
      // Giving a label twice changes nothing.
      {R"([{"labels": [{"name": "x"}]}])", {"x", "x"}, R"({"items": [{"labels": [{"name": "x"}]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(filter_by_labels(json_of(c.answer), c.wanted), json_of(c.printed));
  }
}

// A non-array "items" value and a bare array both give a fresh object, losing "total". An "items"
// array keeps its sibling "cursor".
TEST(WithFilteredItems, ReplacesOnlyAnItemsArray) {
  EXPECT_EQ(with_filtered_items(json_of(R"({"items": 5, "total": 1})"), {json(1)}), json_of(R"({"items": [1]})"));
  EXPECT_EQ(with_filtered_items(json_of("[1, 2]"), {}), json_of(R"({"items": []})"));
  EXPECT_EQ(with_filtered_items(json_of(R"({"items": [1, 2], "cursor": "c"})"), {json(2)}),
            json_of(R"({"items": [2], "cursor": "c"})"));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
