#include "common/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(AsciiCase, ChangesOnlyTheTwentySixLettersOfEachCase) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
  }
  // Code points: the Latin-1 and other capitals stay, only A to Z move.
  EXPECT_EQ(ascii_lower(U'Q'), U'q');
  EXPECT_EQ(ascii_lower(U'\u00C9'), U'\u00C9');
  EXPECT_EQ(ascii_lower(U'\u0130'), U'\u0130');
  EXPECT_EQ(ascii_lower(U'['), U'[');
}

TEST(AsciiCase, TextsKeepTheirBytesOutsideAscii) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      // "É" and the dotted capital I are left as they are, byte for byte.
      {"\xC3\x89t\xC3\xA9 \xC4\xB0stanbul", "\xC3\x89t\xC3\xA9 \xC4\xB0stanbul", "\xC3\x89T\xC3\xA9 \xC4\xB0STANBUL"},
      {std::string("a\0Z", 3), std::string("a\0z", 3), std::string("A\0Z", 3)},
      {"@[`{", "@[`{", "@[`{"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lowercase(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_uppercase(c.text), c.upper) << c.text;
    std::string in_place = c.text;
    make_ascii_lower(in_place);
    EXPECT_EQ(in_place, c.lower);
    make_ascii_upper(in_place);
    EXPECT_EQ(in_place, c.upper);
  }
}

TEST(AsciiCase, ComparesIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));                // 0x40 and 0x60 are not letters
  EXPECT_TRUE(starts_with_ignoring_ascii_case("FILE:///x", "file:"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("fil", "file:"));
  EXPECT_TRUE(is_ascii("plain text\x7F"));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
}

}  // namespace
}  // namespace common
