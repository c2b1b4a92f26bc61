/*
 * The portable BLAKE2b compression function. For each block it builds a 16-word working vector
 * from the chain value and kIv, mixes the counter and the final-block flag into it, runs twelve
 * rounds of G with kSigma's message order, and folds the result back into h. Templates unroll the
 * rounds so that each message word index is a compile-time constant. Words are read little-endian
 * on any host.
 */
#include <bit>
#include <cstring>
#include <utility>

#include "objects/blake2b_compress.h"

namespace vz_lib::content_hash::blake2b {
namespace {

// memcpy reads the word at any alignment. The swap on big-endian hosts keeps the byte order
// little-endian, as BLAKE2b requires.
inline uint64_t load_word_le(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Message word i of a block, read where a round uses it.
[[gnu::always_inline]] inline uint64_t portable_word(const uint8_t* block, size_t i) { return load_word_le(block + 8 * i); }

// The mixing function G (RFC 7693, section 3.1).
[[gnu::always_inline]] inline void portable_mix(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t x,
                                       uint64_t y) {
  // Rotations of 32, 24, 16 and 63, applied in this order, are part of the digest. Changing any of
  // them or their order changes every hash.
  a = a + x + b;
  d = std::rotr(d ^ a, 32);
  c = c + d;
  b = std::rotr(b ^ c, 24);
  a = a + y + b;
  d = std::rotr(d ^ a, 16);
  c = c + d;
  b = std::rotr(b ^ c, 63);
}

// One round, its message order a constant so that every word is read from a
// fixed place in the block.
template <size_t Round>
[[gnu::always_inline]] inline void portable_round(uint64_t (&v)[16], const uint8_t* block) {
  // There are only ten message orders, so Round % 10 maps rounds 10 and 11 back to rows 0 and 1.
  constexpr const auto& s = kSigma[Round % 10];
  // The first four mixings work down the columns of the 4x4 state. The last four work on its
  // diagonals and use the second half of the message order.
  portable_mix(v[0], v[4], v[8], v[12], portable_word(block, s[0]), portable_word(block, s[1]));
  portable_mix(v[1], v[5], v[9], v[13], portable_word(block, s[2]), portable_word(block, s[3]));
  portable_mix(v[2], v[6], v[10], v[14], portable_word(block, s[4]), portable_word(block, s[5]));
  portable_mix(v[3], v[7], v[11], v[15], portable_word(block, s[6]), portable_word(block, s[7]));
  portable_mix(v[0], v[5], v[10], v[15], portable_word(block, s[8]), portable_word(block, s[9]));
  portable_mix(v[1], v[6], v[11], v[12], portable_word(block, s[10]), portable_word(block, s[11]));
  portable_mix(v[2], v[7], v[8], v[13], portable_word(block, s[12]), portable_word(block, s[13]));
  portable_mix(v[3], v[4], v[9], v[14], portable_word(block, s[14]), portable_word(block, s[15]));
}

// The fold expression calls rounds 0 to 11 in order, and each call has its own constant Round.
template <size_t... Rounds>
[[gnu::always_inline]] inline void portable_rounds(uint64_t (&v)[16], const uint8_t* block,
                                              std::index_sequence<Rounds...>) {
  (portable_round<Rounds>(v, block), ...);
}

}  // namespace

void compress_portable(Words& h, const uint8_t* blocks, size_t count, uint64_t length, bool last) {
  // Each block's counter is the byte count through that block. For example, count 3 with length
  // 128 gives counters 128, 256 and 384.
  for (size_t block = 0; block < count; ++block, blocks += kBlockLength, length += kBlockLength) {
    uint64_t v[16];
    for (size_t i = 0; i < 8; ++i) {
      v[i] = h[i];
      v[i + 8] = kIv[i];
    }
    // Only the low counter word is mixed in. v[13] keeps its initial value because the counter's
    // high word is always 0.
    v[12] ^= length;
    // Inverting v[14] for the final block is the only thing that sets the last block apart.
    if (last) v[14] = ~v[14];
    portable_rounds(v, blocks, std::make_index_sequence<kRounds>());
    // The feed-forward folds both halves of v into the chain value, and the next block starts from
    // the updated h.
    for (size_t i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
  }
}

}  // namespace vz_lib::content_hash::blake2b
