/*
 * Checks hex encoding in both alphabets, prefix decoding with its odd-digit flag, and whole-id
 * decoding, which refuses odd lengths and characters outside the alphabet.
 */
#include "util/hex_util.h"

#include <gtest/gtest.h>

namespace vz_lib::hex_util {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexUtilTest, EncodesInBothAlphabets) {
  const Bytes bytes = {0x00, 0xff, 0x7a};
  EXPECT_EQ(encode_hex(bytes), "00ff7a");
  // 0x7a has digits 7 and 10, which the reversed alphabet writes as s and p.
  EXPECT_EQ(encode_reverse_hex(bytes), "zzkksp");
  EXPECT_EQ(encode_hex(Bytes{}), "");
}

TEST(HexUtilTest, DecodesPrefixes) {
  struct Case {
    const char* text;
    std::optional<std::pair<Bytes, bool>> want;
  };
  const Case cases[] = {
      {"abc", std::pair{Bytes{0xab, 0xc0}, true}},
      {"AbC", std::pair{Bytes{0xab, 0xc0}, true}},
      {"abcd", std::pair{Bytes{0xab, 0xcd}, false}},
      {"", std::pair{Bytes{}, false}},
      {"abg", std::nullopt},
      {"0x", std::nullopt},
      {"g", std::nullopt},
  };
  // A single bad character anywhere, such as the x in "0x", makes the result absent rather than a
  // shorter prefix.
  for (const auto& c : cases) EXPECT_EQ(decode_hex_prefix(c.text), c.want) << c.text;
}

TEST(HexUtilTest, DecodesWholeIds) {
  EXPECT_EQ(decode_hex("abc"), std::nullopt);
  EXPECT_EQ(decode_hex(""), Bytes{});
  EXPECT_EQ(decode_hex("00ff7a"), (Bytes{0x00, 0xff, 0x7a}));
  EXPECT_EQ(decode_reverse_hex("zk"), Bytes{0x0f});
  EXPECT_EQ(decode_reverse_hex("kz"), Bytes{0xf0});
  EXPECT_EQ(decode_reverse_hex("ZK"), Bytes{0x0f});
  // a lies outside z..k, so the reverse decoder refuses it.
  EXPECT_EQ(decode_reverse_hex("za"), std::nullopt);
  EXPECT_EQ(decode_reverse_hex("zzkksp"), (Bytes{0x00, 0xff, 0x7a}));
}

}  // namespace
}  // namespace vz_lib::hex_util
