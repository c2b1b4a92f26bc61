/*
 * Table-driven checks of the name lookup used by get and set, of the not-found wrapping, and of
 * the line-end trimming of input values.
 */
#include "ombrel/settings/key_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/settings/value_input.h"
#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

TEST(FindNamedItem, MatchesByNameThenKeyIgnoringAsciiCaseOnly) {
  struct Case {
    const char* answer;
    const char* name;
    const char* found;  // the matching item, or nullptr
  };
  // Each case pairs a raw answer and a searched name with the expected item, or null where nothing
  // may match; the second case shows that the earlier of two case variants wins.
  const Case cases[] = {
      {R"({"items": [{"name": "TOKEN", "v": 1}]})", "token", R"({"name": "TOKEN", "v": 1})"},
      {R"([{"name": "Region", "v": 1}, {"name": "REGION", "v": 2}])", "region", R"({"name": "Region", "v": 1})"},
      {R"([{"name": " ", "key": "LEVEL"}])", "level", R"({"name": " ", "key": "LEVEL"})"},
      // The list under a member other than the usual ones, nested.
      {R"({"meta": {"list": [{"name": "A"}]}})", "a", R"({"name": "A"})"},
      // Non-ASCII letters must match byte for byte.
      {R"([{"name": "ÉTÉ"}])", "été", nullptr},
      {R"([{"name": "été"}])", "été", R"({"name": "été"})"},
      {R"([{"name": "TOKEN "}])", "TOKEN", nullptr},
      {R"([{"other": "TOKEN"}])", "TOKEN", nullptr},
      {R"({"count": 0})", "TOKEN", nullptr},
  };
  for (const Case& c : cases) {
    // The expected item is compared by value, since find_named_item returns a pointer into answer.
    const json answer = json_of(c.answer);
    const json* item = find_named_item(answer, c.name);
    if (c.found) {
      // ASSERT ends the test on a null item before the next line dereferences it.
      ASSERT_NE(item, nullptr) << c.answer;
      EXPECT_EQ(*item, json_of(c.found)) << c.answer;
    } else {
      EXPECT_EQ(item, nullptr) << c.answer;
    }
  }
}

TEST(FilterNamedItem, WithoutAMatchGivesTheWholeAnswerBack) {
  EXPECT_EQ(filter_named_item(json_of(R"({"total": 0})"), "Token"),
            json_of(R"({"found": false, "items": {"total": 0}, "name": "Token"})"));
  EXPECT_EQ(filter_named_item(json_of(R"([{"key": "TOKEN", "updated": "x"}])"), "token"),
            json_of(R"({"key": "TOKEN", "updated": "x"})"));
}

TEST(ValueInput, OneFinalLineEndIsDropped) {
  EXPECT_EQ(without_final_line_end("s3cret\n"), "s3cret");
  EXPECT_EQ(without_final_line_end("s3cret\r\n"), "s3cret");
  // Only one line end is removed, so the blank final line of "a\nb\n\n" leaves "a\nb\n".
  EXPECT_EQ(without_final_line_end("a\nb\n\n"), "a\nb\n");
  // A lone carriage return is not a line end and stays.
  EXPECT_EQ(without_final_line_end("s3cret\r"), "s3cret\r");
  EXPECT_EQ(without_final_line_end(""), "");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
