/*
 * Tests the text helpers with small tables: CSI stripping, separators up to the largest uint64,
 * how human_value shows values, pointer reads and token sums.
 */
#include "command/agent/render/text.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli::agent {
namespace {

using nlohmann::json;

TEST(AgentText, StripAnsi) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[1mbold\x1b[0m", "bold"},
      {"a\x1b[1;31mb", "ab"},
      {"tail \x1b[12", "tail "},
      {"\x1b]x", "\x1b]x"},
      {"\x1b", "\x1b"},
      {"bad \xff", "bad \xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_ansi(in), out) << in;
}

TEST(AgentText, FormatWithSeparators) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_with_separators(in), out);
}

TEST(AgentText, HumanValue) {
  const json object = json::parse(R"({"b":1,"a":[true,null]})");
  EXPECT_EQ(human_value(&object), "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}");
  const json null_value = nullptr;
  const json three = 3;
  const json text = "plain";
  const json empty = json::object();
  EXPECT_EQ(human_value(nullptr), "");
  EXPECT_EQ(human_value(&null_value), "");
  EXPECT_EQ(human_value(&three), "3");
  EXPECT_EQ(human_value(&text), "plain");
  EXPECT_EQ(human_value(&empty), "{}");
}

TEST(AgentText, JsonStringAndTokenUsage) {
  const json event = json::parse(R"({"message":{"id":"m","usage":{"input_tokens":10,"output_tokens":-5}},
                                     "list":["x"],"n":1.5})");
  EXPECT_EQ(json_string(event, "/message/id"), "m");
  EXPECT_EQ(json_string(event, "/list/0"), "x");
  EXPECT_EQ(json_string(event, "/list/1"), std::nullopt);
  // "/message/usage" points at an object, not a string, so json_string gives nullopt.
  EXPECT_EQ(json_string(event, "/message/usage"), std::nullopt);
  EXPECT_EQ(json_string(event, "/missing/deeper"), std::nullopt);
  // output_tokens is -5, which reads as 0, so the sum is 10.
  EXPECT_EQ(input_output_token_usage(*json_at(event, "/message/usage"), "input_tokens", "output_tokens"), 10u);
  EXPECT_EQ(input_output_token_usage(json(7), "a", "b"), 0u);
  EXPECT_EQ(non_negative(json_member(event, "n")), 0u);
  const json big = json::parse(R"({"a":18446744073709551615,"b":2})");
  // The sum is the largest uint64 plus 2, so it saturates instead of wrapping.
  EXPECT_EQ(input_output_token_usage(big, "a", "b"), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace ombrel_cli::agent
