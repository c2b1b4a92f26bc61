#include "common/white_space.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace common {
namespace {

TEST(IsWhiteSpace, HoldsForExactlyTheTwentyFiveCodePoints) {
  const std::set<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                       0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                       0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                       0x2029, 0x202F, 0x205F, 0x3000};
  ASSERT_EQ(expected.size(), 25u);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    EXPECT_EQ(is_white_space(c), expected.contains(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

struct TrimCase {
  std::string text;
  std::string start, end, both;
};

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B";
  const std::vector<TrimCase> cases = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {"a", "a", "a", "a"},
      {" a b ", "a b ", " a b", "a b"},
      {nbsp + "x" + ideographic, "x" + ideographic, nbsp + "x", "x"},
      {"\r\nline\r\n", "line\r\n", "\r\nline", "line"},
      // zero-width space is not White_Space
      {zwsp + " x " + zwsp, zwsp + " x " + zwsp, zwsp + " x " + zwsp, zwsp + " x " + zwsp},
      // a lone byte that is not UTF-8 stops the trim
      {" \x85 ", "\x85 ", " \x85", "\x85"},
      {"\xC2\x85" "x", "x", "\xC2\x85" "x", "x"},
      {"x \xE2\x80", "x \xE2\x80", "x \xE2\x80", "x \xE2\x80"},
      // overlong forms of U+0020 and U+00A0 are not UTF-8, so not white space
      {"\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},
      {"\xE0\x82\xA0 x \xE0\x82\xA0", "\xE0\x82\xA0 x \xE0\x82\xA0", "\xE0\x82\xA0 x \xE0\x82\xA0",
       "\xE0\x82\xA0 x \xE0\x82\xA0"},
      // a bad byte before a space: the space is still a character of its own
      {"\xE2\xC2\xA0", "\xE2\xC2\xA0", "\xE2", "\xE2"},
      {"\xF0\x90\xE2\x80\x80", "\xF0\x90\xE2\x80\x80", "\xF0\x90", "\xF0\x90"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_end(c.text), c.end) << c.text;
    EXPECT_EQ(trim(c.text), c.both) << c.text;
  }
}

TEST(IsBlank, TrueOnlyForEmptyOrWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\xE2\x80\xA8\n"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_FALSE(is_blank("\x80"));
}

TEST(Trim, EngineTextsAtBothEnds) {
  EXPECT_EQ(trim("  fix\tparser  "), "fix\tparser");
  EXPECT_EQ(trim("\u3000\u00a0x\u2003\n"), "x");
  EXPECT_EQ(trim("\x01 x"), "\x01 x");  // a control character is not white space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xff "), "\xff");
  EXPECT_EQ(trim_end("  x \r\n"), "  x");
  EXPECT_EQ(trim("\u200b"), "\u200b");  // zero-width space is not White_Space
}

}  // namespace
}  // namespace common
