/*
 * Checks parse_pr_input against a table of inputs and expected references. The table covers the
 * sign, the 64-bit limit, stray characters, empty input, trailing slashes, extra segments,
 * queries, a non-numeric first "pull" segment and an upper-case scheme.
 */
#include "ombrel/pr/pr_input.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(ParsePrInput, Table) {
  const PrReference bare{42, std::nullopt, std::nullopt};
  const PrReference octo{42, "octo", "tool"};
  struct Case {
    const char* text;
    std::optional<PrReference> want;
  } cases[] = {
      {"42", bare},
      {"+42", bare},
      {"18446744073709551615", PrReference{18446744073709551615ull, std::nullopt, std::nullopt}},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"42a", std::nullopt},
      {"#42", std::nullopt},
      {" 42", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"main", std::nullopt},
      {"https://host.example/octo/tool/pull/42", octo},
      {"https://host.example/octo/tool/pulls/42/files", octo},
      {"http://host.example/octo/tool/pull/42/", octo},
      {"https://host.example/octo/tool/pull/42?diff=split", std::nullopt},
      {"https://host.example/octo/tool/pull/latest/pull/7", std::nullopt},
      {"HTTPS://host.example/octo/tool/pull/42", std::nullopt},
      {"https://host.example/octo/tool", std::nullopt},
  };
  // Each row's input is streamed into the failure message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(parse_pr_input(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace ombrel_cli
