#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

TEST(JsonReader, ReadsValuesAndWritesThemBack) {
  // Input, then its compact form as written back.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"[1, -1, 1.0, 1e2, -0, 0, 1E-2]", "[1,-1,1.0,100.0,-0.0,0,0.01]"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      {R"({"b": 1, "a": {"c": []}, "b": 2})", R"({"a":{"c":[]},"b":2})"},
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")",
       "\"\\\"\\\\/\\b\\f\\n\\r\\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"{}", "{}"},
      {"[[], {}]", "[[],{}]"},
  };
  for (const auto& [text, want] : cases) {
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << text << ": " << value.error().message();
    EXPECT_EQ(json_compact(*value), want) << text;
  }
}

TEST(JsonReader, KeepsTheThreeNumberKindsApart) {
  EXPECT_TRUE(parse_json("1")->is_number_unsigned());
  EXPECT_TRUE(parse_json("-1")->is_number_integer());
  EXPECT_FALSE(parse_json("-1")->is_number_unsigned());
  EXPECT_TRUE(parse_json("1.0")->is_number_float());
  const json negative_zero = *parse_json("-0");
  ASSERT_TRUE(negative_zero.is_number_float());
  EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
}

struct ErrorCase {
  std::string text;
  std::string message;
};

TEST(JsonReader, ReportsWhatAndWhere) {
  const std::vector<ErrorCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\xE2\x82", "EOF while parsing a string at line 1 column 5"},
      {"[x]", "expected value at line 1 column 2"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[\n  1,\n  @\n]", "expected value at line 3 column 3"},
  };
  for (const ErrorCase& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message(), c.message) << c.text;
  }
}

TEST(JsonReader, LimitsNestingWithoutExhaustingTheStack) {
  const auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, '[', ']')));

  const auto too_deep = parse_json(nested(kMaxJsonDepth + 1, '[', ']'));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 129");

  // Far deeper than any stack would allow without the limit.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  const auto deep_objects = parse_json(objects);
  ASSERT_FALSE(deep_objects);
  EXPECT_EQ(deep_objects.error().description, "recursion limit exceeded");
}

TEST(JsonError, MessageWithAndWithoutPosition) {
  EXPECT_EQ((JsonError{"missing field `provider`", std::nullopt, std::nullopt}).message(),
            "missing field `provider`");
  EXPECT_EQ((JsonError{"expected value", 2, 7}).message(), "expected value at line 2 column 7");
  EXPECT_EQ(JsonError::at("ab\ncd", 4, "x"), (JsonError{"x", 2, 2}));
  EXPECT_EQ(JsonError::at("ab\ncd", 5, "x"), (JsonError{"x", 2, 2}));
}

}  // namespace
}  // namespace ombrel_cli
