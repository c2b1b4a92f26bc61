/*
 * Checks the span functions on hand-written texts. Each test asks for the member, element or value
 * spans starting at an opening byte and compares the bytes each span covers with the expected
 * source text. Keys come back decoded, so an escaped key is compared by its meaning. The string
 * cases sit in a two-element array, so a string end placed too early or too late would also break
 * the second element.
 */
#include "base/json_spans.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli {
namespace {

std::string_view slice(std::string_view text, JsonSpan span) { return text.substr(span.begin, span.end - span.begin); }

TEST(JsonSpans, ObjectMembersKeepRepeatsAndOrder) {
  // The "]}" inside a string must not close the inner array or object. The `\"` inside the last
  // value must not end that value.
  const std::string text = "{ \"a\" : 1 ,\"b\\u0041\":{\"x\":[1,\"]}\"]}, \"a\":\"s\\\"\" }";
  const auto members = json_object_members(text, 0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(slice(text, members[0].value), "1");
  // key_end is one past the key's closing quote.
  EXPECT_EQ(text[members[0].key_end - 1], '"');
  EXPECT_EQ(members[1].key, "bA");
  EXPECT_EQ(slice(text, members[1].value), "{\"x\":[1,\"]}\"]}");
  EXPECT_EQ(slice(text, members[2].value), "\"s\\\"\"");
  EXPECT_TRUE(json_object_members("{}", 0).empty());
}

TEST(JsonSpans, ArrayElements) {
  const std::string text = "[ true, null ,[], {\"k\": [2]} , -1.5e3 ]";
  const auto elements = json_array_elements(text, 0);
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_EQ(slice(text, elements[0]), "true");
  EXPECT_EQ(slice(text, elements[2]), "[]");
  EXPECT_EQ(slice(text, elements[3]), "{\"k\": [2]}");
  EXPECT_EQ(slice(text, elements[4]), "-1.5e3");
  EXPECT_TRUE(json_array_elements("[ ]", 0).empty());
}

// A string ends at the first quote that an odd run of backslashes does not
// escape, however long it is and wherever its escapes fall.
TEST(JsonSpans, StringsEndAtTheirFirstUnescapedQuote) {
  const std::string long_run(300, 'a');
  const std::string cases[] = {
      R"("")",
      R"("a")",
      R"("a\"b")",
      R"("a\\")",
      R"("\\\"")",
      R"("\\\\")",
      R"("\"\"\"")",
      "\"" + long_run + "\\\"" + long_run + "\\\\\"",
      "\"" + long_run + "\\u0022\\\\\\\"\"",
  };
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  // Escapes on each side of where short strings end and long ones begin.
  for (size_t n = 28; n < 36; ++n) {
    // Lengths 28 to 35 put the escape on both sides of the 32 bytes that skip_string scans byte by
    // byte before it switches to memchr.
    all.push_back("\"" + std::string(n, 'a') + "\\\"b\"");
    // The two backslashes form an even run, so the quote after them closes the string.
    all.push_back("\"" + std::string(n, 'a') + "\\\\\"");
  }
  for (const std::string& string : all) {
    const std::string text = "[" + string + ", \"tail\"]";
    const auto elements = json_array_elements(text, 0);
    ASSERT_EQ(elements.size(), 2u) << text;
    EXPECT_EQ(slice(text, elements[0]), string);
    EXPECT_EQ(slice(text, elements[1]), "\"tail\"");
    EXPECT_EQ(slice(string, json_value_span(string, 0)), string);
  }
  // An unfinished string runs to the end of the text.
  EXPECT_EQ(json_value_span(R"("ab\")", 0).end, 5u);
}

TEST(JsonSpans, ValueDescriptions) {
  using nlohmann::json;
  EXPECT_EQ(json_value_description(json()), "null");
  EXPECT_EQ(json_value_description(json(true)), "boolean `true`");
  // Signed and unsigned values are both named "integer".
  EXPECT_EQ(json_value_description(json(5u)), "integer `5`");
  EXPECT_EQ(json_value_description(json(-5)), "integer `-5`");
  EXPECT_EQ(json_value_description(json(1.5)), "floating point `1.5`");
  EXPECT_EQ(json_value_description(json("x")), "string \"x\"");
  EXPECT_EQ(json_value_description(json::array()), "array");
  EXPECT_EQ(json_value_description(json::object()), "object");
}

}  // namespace
}  // namespace ombrel_cli
