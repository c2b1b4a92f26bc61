// Every form of the compression function against the digest library's
// BLAKE2b-512, over lengths around the block size and its multiples, fed in
// one piece and cut in many ways: the digest names every stored record, so
// no form, length or cut may change it.
#include "objects/blake2b_compress.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "util/hex_util.h"

namespace vz_lib::content_hash {
namespace {

using Bytes = std::vector<uint8_t>;

Digest library_digest(const Bytes& bytes) {
  Digest out{};
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_blake2b512(), nullptr), 1);
  EXPECT_EQ(length, kDigestLength);
  return out;
}

// Bytes that differ from block to block and from word to word, so that a
// form which took a word from the wrong place cannot agree by chance.
Bytes pattern(size_t length) {
  Bytes bytes(length);
  uint64_t x = 0x9e3779b97f4a7c15;
  for (auto& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<uint8_t>(x);
  }
  return bytes;
}

// The bytes fed in pieces of the given lengths, in turn and over again.
Digest digest_in_pieces(blake2b::Compress compress, const Bytes& bytes, const std::vector<size_t>& pieces) {
  auto state = Blake2b512Forms::state_on(compress);
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - at);
    state.update(std::span(bytes.data() + at, piece));
    at += piece;
  }
  return state.finalize();
}

TEST(Blake2bFormsTest, ThePortableFormIsAlwaysOffered) {
  ASSERT_FALSE(blake2b::available_forms().empty());
  EXPECT_EQ(blake2b::available_forms().front().compress, &blake2b::compress_portable);
}

TEST(Blake2bFormsTest, EveryFormGivesTheReferenceDigestOfAbc) {
  // RFC 7693, Appendix A.
  for (const auto& form : blake2b::available_forms()) {
    auto state = Blake2b512Forms::state_on(form.compress);
    state.update(std::string_view("abc"));
    EXPECT_EQ(hex_util::encode_hex(state.finalize()),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923")
        << form.name;
  }
}

TEST(Blake2bFormsTest, EveryFormAgreesWithTheDigestLibraryHoweverTheBytesAreCut) {
  const std::vector<size_t> lengths = {0,   1,    63,   64,   127,  128,  129,  255, 256,
                                       257, 383,  384,  385,  1000, 1024, 4095, 4096, 16384,
                                       16385, (size_t{1} << 20) + 3};
  // One piece; byte by byte; odd sizes that straddle block ends; a block
  // and a byte; whole blocks; a large piece after a small one.
  const std::vector<std::vector<size_t>> cuts = {
      {SIZE_MAX}, {1}, {7, 13, 61}, {129}, {128}, {3, 16384}, {127, 1, 256, 5}};
  for (const size_t length : lengths) {
    const Bytes bytes = pattern(length);
    const Digest expected = library_digest(bytes);
    for (const auto& form : blake2b::available_forms()) {
      for (const auto& cut : cuts) {
        EXPECT_EQ(digest_in_pieces(form.compress, bytes, cut), expected)
            << form.name << ", " << length << " bytes in pieces of " << cut.front() << "...";
      }
    }
  }
}

}  // namespace
}  // namespace vz_lib::content_hash
