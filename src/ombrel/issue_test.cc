/*
 * Table tests for changed_issue_labels. They cover the accepted label shapes (plain strings,
 * objects with "name", labels nested under "issue"), duplicate removal, byte order, and
 * add-then-remove, plus each shape that must be refused.
 */
#include "ombrel/issue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using Labels = std::vector<std::string>;

// E.g. the first case: {bug, wontfix} plus p1 minus wontfix gives [bug, p1]. In the fourth, "Z"
// (0x5A) sorts before "a" (0x61) and its duplicate collapses.
TEST(ChangedIssueLabels, AddsThenRemovesInByteOrder) {
  const struct {
    const char* issue;
    Labels add;
    Labels remove;
    Labels written;
  } cases[] = {
      {R"({"labels": ["wontfix", {"name": "bug"}, "bug"]})", {"p1"}, {"wontfix"}, {"bug", "p1"}},
      {R"({"labels": ["b", "a", "a"]})", {}, {}, {"a", "b"}},
      {R"({"labels": ["x"]})", {"y"}, {"y"}, {"x"}},
      {R"({"labels": []})", {"Z", "a", "Z"}, {}, {"Z", "a"}},
      {R"({"issue": {"labels": [{"name": "ui", "color": "f00"}]}})", {}, {"nope"}, {"ui"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    auto labels = changed_issue_labels(json_of(c.issue), c.add, c.remove);
    ASSERT_TRUE(labels) << labels.error().message();
    EXPECT_EQ(*labels, c.written);
  }
}

// Each shape is refused even though `add` is non-empty, so nothing would be written: no labels
// key, a non-array value, an element without a name, a non-string name, a null document, and null
// labels.
TEST(ChangedIssueLabels, RefusesAnAnswerThatDoesNotDescribeItsLabels) {
  for (const char* issue : {R"({"number": 7})", R"({"labels": "bug"})", R"({"labels": ["bug", {"id": 3}]})",
                            R"({"labels": [{"name": 5}]})", "null", R"({"labels": null})"}) {
    SCOPED_TRACE(issue);
    auto labels = changed_issue_labels(json_of(issue), {"p1"}, {});
    ASSERT_FALSE(labels);
    EXPECT_EQ(labels.error().message(), "issue response did not include labels");
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel
