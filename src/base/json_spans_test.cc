#include "base/json_spans.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli {
namespace {

std::string_view slice(std::string_view text, JsonSpan span) { return text.substr(span.begin, span.end - span.begin); }

TEST(JsonSpans, ObjectMembersKeepRepeatsAndOrder) {
  const std::string text = "{ \"a\" : 1 ,\"b\\u0041\":{\"x\":[1,\"]}\"]}, \"a\":\"s\\\"\" }";
  const auto members = json_object_members(text, 0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(slice(text, members[0].value), "1");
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

TEST(JsonSpans, ValueDescriptions) {
  using nlohmann::json;
  EXPECT_EQ(json_value_description(json()), "null");
  EXPECT_EQ(json_value_description(json(true)), "boolean `true`");
  EXPECT_EQ(json_value_description(json(5u)), "integer `5`");
  EXPECT_EQ(json_value_description(json(-5)), "integer `-5`");
  EXPECT_EQ(json_value_description(json(1.5)), "floating point `1.5`");
  EXPECT_EQ(json_value_description(json("x")), "string \"x\"");
  EXPECT_EQ(json_value_description(json::array()), "array");
  EXPECT_EQ(json_value_description(json::object()), "object");
}

}  // namespace
}  // namespace ombrel_cli
