/*
 * Checks json_u64 and json_u64_or_digits over a table of parsed texts, each with the result
 * expected from both, then on integers built signed in code.
 */
#include "base/json_numbers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// A text that does not parse fails the test and yields null, which both readers refuse.
json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json();
}

TEST(JsonU64, TakesNonNegativeIntegersAndDigitTextsOnly) {
  struct Case {
    const char* text;
    std::optional<uint64_t> number;
    std::optional<uint64_t> number_or_digits;
  };
  constexpr uint64_t kMax = 18446744073709551615u;
  // The cases one past kMax must be refused both ways; as digits, from_chars reports the value out
  // of range.
  const Case cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"18446744073709551615", kMax, kMax},
      {"-1", std::nullopt, std::nullopt},
      {"3.0", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"\"12\"", std::nullopt, 12},
      {"\"+12\"", std::nullopt, 12},
      {"\"18446744073709551615\"", std::nullopt, kMax},
      {"\"18446744073709551616\"", std::nullopt, std::nullopt},
      {"\"-12\"", std::nullopt, std::nullopt},
      {"\"+\"", std::nullopt, std::nullopt},
      {"\"++1\"", std::nullopt, std::nullopt},
      {"\" 1\"", std::nullopt, std::nullopt},
      {"\"1a\"", std::nullopt, std::nullopt},
      {"\"1.5\"", std::nullopt, std::nullopt},
      {"\"\"", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_u64(parse(c.text)), c.number) << c.text;
    EXPECT_EQ(json_u64_or_digits(parse(c.text)), c.number_or_digits) << c.text;
  }
  // A value built from int64_t is a signed integer, so it goes through get<int64_t>; -7 is stopped
  // by the n >= 0 check.
  EXPECT_EQ(json_u64(json(int64_t{7})), 7u);
  EXPECT_EQ(json_u64(json(int64_t{-7})), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
