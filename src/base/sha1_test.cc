#include "base/sha1.h"

#include <string>

#include <gtest/gtest.h>

#include "common/hex_digits.h"

namespace ombrel_cli {
namespace {

std::string hex(const Sha1Digest& digest) {
  std::string out;
  for (uint8_t b : digest) common::append_hex_byte(out, b);
  return out;
}

// Digests from the standard's examples and around the padding edges (55,
// 56 and 64 bytes), as sha1sum gives them.
TEST(Sha1, KnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha1(c.input)), c.hex) << c.input.size();
    EXPECT_EQ(hex(sha1_portable(c.input)), c.hex) << c.input.size();
  }
}

// The processor's form, where there is one, and the portable form agree on
// every length across several blocks, whatever the bytes.
TEST(Sha1, FormsAgree) {
  std::string bytes;
  uint32_t state = 12345;
  for (size_t size = 0; size < 300; ++size) {
    EXPECT_EQ(sha1(bytes), sha1_portable(bytes)) << size;
    state = state * 1103515245 + 12345;
    bytes += static_cast<char>(state >> 16);
  }
}

}  // namespace
}  // namespace ombrel_cli
