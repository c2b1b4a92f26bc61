#include "base/answer_excerpt.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(AnswerExcerptTest, KeepsTheFirstBytesAndCountsTheRest) {
  const std::string x(kAnswerExcerptBytes, 'x');
  struct Case {
    std::string answer;
    std::string excerpt;
  };
  const Case cases[] = {
      {" oops\n", " oops\n"},
      {"", ""},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {x, x},
      {x + "y", x + "\u2026 (1 more bytes)"},
      // Never half a character: a two-byte one across the cut goes whole.
      {x.substr(1) + "\u00e9" + std::string(10, 'y'), x.substr(1) + "\u2026 (12 more bytes)"},
      {x + std::string(5 << 20, 'z'), x + "\u2026 (5242880 more bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_excerpt(c.answer), c.excerpt) << c.answer.size();
  }
}

}  // namespace
}  // namespace ombrel_cli
