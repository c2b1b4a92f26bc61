#include "base/uuid.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(Uuid, Version7Layout) {
  const std::array<unsigned char, 10> ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(uuid_v7_text(0x0190a3b2c4d5, ones), "0190a3b2-c4d5-7fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v7_text(0, {}), "00000000-0000-7000-8000-000000000000");
  auto fresh = new_uuid_v7();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->size(), 36u);
  EXPECT_EQ((*fresh)[14], '7');
}

}  // namespace
}  // namespace ombrel_cli
