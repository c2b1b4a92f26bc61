/*
 * Checks the full case mappings and the case properties, and that the ASCII answers agree with ICU
 * for every code point below 0x80.
 */
#include "base/unicode_case.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace ombrel_cli {
namespace {

TEST(UnicodeLower, UsesTheFullMapping) {
  EXPECT_EQ(unicode_lower("Created At"), "created at");
  EXPECT_EQ(unicode_lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ becomes i and a combining dot
  EXPECT_EQ(unicode_lower(""), "");
}

TEST(UnicodeUpper, MayGiveSeveralCharacters) {
  EXPECT_EQ(unicode_upper(U'a'), "A");
  // One character upper-cases to two here, which is why unicode_upper returns a string.
  EXPECT_EQ(unicode_upper(U'ß'), "SS");
  EXPECT_EQ(unicode_upper(U'é'), "É");
  EXPECT_EQ(unicode_upper(U'1'), "1");
}

TEST(UnicodeCaseProperties, FollowTheProperties) {
  EXPECT_TRUE(is_unicode_uppercase(U'A'));
  EXPECT_TRUE(is_unicode_uppercase(U'Ä'));
  EXPECT_FALSE(is_unicode_uppercase(U'a'));
  EXPECT_TRUE(is_unicode_lowercase(U'ß'));
  EXPECT_FALSE(is_unicode_lowercase(U'1'));
}

// ASCII is answered without ICU: the answers must be ICU's own.
TEST(UnicodeCaseProperties, AsciiAnswersAreIcus) {
  // Covers all 128 ASCII code points, controls and digits included, against u_isUUppercase and
  // u_isULowercase.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_unicode_uppercase(c), static_cast<bool>(u_isUUppercase(static_cast<UChar32>(c)))) << static_cast<uint32_t>(c);
    EXPECT_EQ(is_unicode_lowercase(c), static_cast<bool>(u_isULowercase(static_cast<UChar32>(c)))) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace ombrel_cli
