#include "base/uuid.h"

#include <gtest/gtest.h>

#include <string_view>

#include "common/ascii_case.h"

namespace ombrel_cli {
namespace {

TEST(Uuid, Version7Layout) {
  const std::array<unsigned char, 10> ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // All-ones random bytes show the overwritten bits: byte 6 becomes 7f and byte 8 becomes bf.
  EXPECT_EQ(uuid_v7_text(0x0190a3b2c4d5, ones), "0190a3b2-c4d5-7fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v7_text(0, {}), "00000000-0000-7000-8000-000000000000");
  auto fresh = new_uuid_v7();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->size(), 36u);
  // Index 14 is the first digit of the third group, the version nibble.
  EXPECT_EQ((*fresh)[14], '7');
}

TEST(Uuid, Version4LayoutAndTheHyphenatedForm) {
  auto fresh = random_uuid_v4();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(is_hyphenated_uuid_text(*fresh)) << *fresh;
  EXPECT_EQ((*fresh)[14], '4');
  // Index 19 carries the variant bits 10, so its digit is 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find((*fresh)[19]), std::string_view::npos) << *fresh;
  EXPECT_EQ(*fresh, common::ascii_lowercase(*fresh));

  EXPECT_TRUE(is_hyphenated_uuid_text("67E55044-10b1-426f-9247-BB680E5FE0C8"));
  // Rejected in turn: no hyphens, braces, 35 characters, a hyphen moved to index 7, a non-hex g,
  // and empty text.
  for (std::string_view text : {"67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                "67e55044-10b1-426f-9247-bb680e5fe0c", "67e5504-410b1-426f-9247-bb680e5fe0c8",
                                "67e55044-10b1-426f-9247-bb680e5fe0g8", ""}) {
    EXPECT_FALSE(is_hyphenated_uuid_text(text)) << text;
  }
}

}  // namespace
}  // namespace ombrel_cli
