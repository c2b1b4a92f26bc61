#include "util/white_space.h"

#include <gtest/gtest.h>

namespace vz_lib {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  fix\tparser  "), "fix\tparser");
  EXPECT_EQ(trim_white_space("\u3000\u00a0x\u2003\n"), "x");
  EXPECT_EQ(trim_white_space("\x01 x"), "\x01 x");  // a control character is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
  EXPECT_EQ(trim_white_space_end("  x \r\n"), "  x");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not White_Space
}

}  // namespace
}  // namespace vz_lib
