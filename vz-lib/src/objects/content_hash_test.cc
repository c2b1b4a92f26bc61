#include "vz_lib/content_hash.h"

#include <gtest/gtest.h>

#include "util/hex_util.h"

namespace vz_lib::content_hash {
namespace {

using Bytes = std::vector<uint8_t>;

// Collects the stream a value feeds, by hashing it and, separately, the
// expected bytes: two values feed the same stream exactly when their digests
// agree, so streams are compared through digests of known bytes.
template <typename T>
std::string digest_hex(const T& value) {
  return hex_util::encode_hex(content_digest(value));
}
std::string bytes_digest_hex(const Bytes& bytes) {
  return hex_util::encode_hex(Blake2b512::digest(bytes));
}

TEST(ContentHashTest, DigestIsUnkeyedBlake2b512) {
  // RFC 7693 Appendix A: BLAKE2b-512("abc").
  EXPECT_EQ(hex_util::encode_hex(Blake2b512::digest(std::string_view("abc"))),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(ContentHashTest, FeedsTheDocumentedStreams) {
  EXPECT_EQ(digest_hex(std::string("abc")),
            bytes_digest_hex({3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(digest_hex(std::optional<std::string>()), bytes_digest_hex({0, 0, 0, 0}));
  EXPECT_EQ(digest_hex(std::optional<Bytes>(Bytes{})),
            bytes_digest_hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(digest_hex(std::vector<std::string>{}), bytes_digest_hex(Bytes(8, 0)));
  EXPECT_EQ(digest_hex(int64_t{-2}), bytes_digest_hex({0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(digest_hex(int32_t{-60}), bytes_digest_hex({0xc4, 0xff, 0xff, 0xff}));
  EXPECT_EQ(digest_hex(true), bytes_digest_hex({1}));
  EXPECT_EQ(digest_hex(backend::CommitId(Bytes{0xab})),
            bytes_digest_hex({1, 0, 0, 0, 0, 0, 0, 0, 0xab}));
  EXPECT_EQ(digest_hex(std::map<std::string, bool>{{"b", false}, {"a", true}}),
            bytes_digest_hex({2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 1,
                              1, 0, 0, 0, 0, 0, 0, 0, 'b', 0}));
}

TEST(ContentHashTest, BufferingDoesNotChangeTheStream) {
  // Many small updates, then one larger than the buffer.
  Bytes all;
  Blake2b512 state;
  for (int i = 0; i < 3000; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    state.update(std::span(&b, 1));
    all.push_back(b);
  }
  const Bytes big(5000, 0x5a);
  state.update(big);
  all.insert(all.end(), big.begin(), big.end());
  EXPECT_EQ(state.finalize(), Blake2b512::digest(all));
}

}  // namespace
}  // namespace vz_lib::content_hash
