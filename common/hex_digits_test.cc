/*
 * Checks the hex digit helpers against an expected table built from spellings, not from the code
 * under test. All 256 byte values are classified, and whole texts are tested, including empty,
 * non-ASCII and embedded-NUL ones. Bytes are checked to be written high half first, with either
 * table or a custom 16-character alphabet.
 */
#include "common/hex_digits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace common {
namespace {

TEST(HexDigits, TwentyTwoBytesAreDigitsAndNoOtherIs) {
  // The digits of each value, lower case first.
  const struct {
    int value;
    std::string_view spellings;
  } digits[] = {{0, "0"},   {1, "1"},   {2, "2"},   {3, "3"},   {4, "4"},   {5, "5"},   {6, "6"},   {7, "7"},
                {8, "8"},   {9, "9"},   {10, "aA"}, {11, "bB"}, {12, "cC"}, {13, "dD"}, {14, "eE"}, {15, "fF"}};
  // -1 marks a byte that is not a digit; any other entry is the digit's value.
  int expected[256];
  std::fill(std::begin(expected), std::end(expected), -1);
  for (const auto& d : digits) {
    for (char c : d.spellings) expected[static_cast<unsigned char>(c)] = d.value;
  }
  int count = 0;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::optional<uint8_t> value = hex_digit_value(c);
    EXPECT_EQ(value ? *value : -1, expected[b]) << b;
    EXPECT_EQ(is_hex_digit(c), expected[b] >= 0) << b;
    EXPECT_EQ(is_lower_hex_digit(c), expected[b] >= 0 && !(b >= 'A' && b <= 'F')) << b;
    count += is_hex_digit(c);
  }
  // Ten decimal digits plus six letters in each case make 22.
  EXPECT_EQ(count, 22);
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_digit_value(kLowerHexDigits[v]), v);
    EXPECT_EQ(hex_digit_value(kUpperHexDigits[v]), v);
  }
}

TEST(HexDigits, Texts) {
  const struct {
    std::string_view text;
    bool hex, lower;
  } cases[] = {
      {"", true, true},
      {"0123456789abcdef", true, true},
      {"DEADbeef", true, false},
      {"ABCDEF", true, false},
      {"12g4", false, false},
      {"0x1f", false, false},
      {" 1f", false, false},
      {"\xEF\xBC\x91", false, false},  // a full-width digit one
      {std::string_view("1\0f", 3), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_hex_text(c.text), c.hex) << c.text;
    EXPECT_EQ(is_lower_hex_text(c.text), c.lower) << c.text;
  }
}

TEST(HexDigits, BytesAreWrittenHighHalfFirst) {
  std::string out;
  for (uint8_t b : {0x00, 0x09, 0x2f, 0xa0, 0xff}) append_hex_byte(out, b);
  EXPECT_EQ(out, "00092fa0ff");
  out.clear();
  append_hex_byte(out, 0xc3, kUpperHexDigits);
  EXPECT_EQ(out, "C3");

  const uint8_t id[] = {0xde, 0xad, 0x01, 0xf0};
  EXPECT_EQ(hex_text(id, 4), "dead01f0");
  // The alphabet maps value i to its character i: 0xde gives index 13 then 14, "ml", and 0x01
  // gives "zy".
  EXPECT_EQ(hex_text(id, 4, "zyxwvutsrqponmlk"), "mlpmzykz");
  EXPECT_EQ(hex_text(id, 0), "");
}

}  // namespace
}  // namespace common
