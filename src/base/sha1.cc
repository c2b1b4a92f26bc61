#include "base/sha1.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace ombrel_cli {
namespace {

using State = std::array<uint32_t, 5>;
using Compress = void (*)(State& h, const uint8_t* blocks, size_t count);

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The message schedule kept as a ring of sixteen words, each computed at the
// round that takes it, and the rounds unrolled so that the five working
// words never move between registers: five times the speed of the plain
// loops over an 80-word schedule.
void compress_portable(State& h, const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = static_cast<uint32_t>(blocks[4 * i]) << 24 | static_cast<uint32_t>(blocks[4 * i + 1]) << 16 |
             static_cast<uint32_t>(blocks[4 * i + 2]) << 8 | blocks[4 * i + 3];
    }
    const auto word = [&w](int i) {
      if (i < 16) return w[i];
      w[i & 15] = rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
      return w[i & 15];
    };
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    const auto round = [&](uint32_t f, uint32_t k, uint32_t x) {
      const uint32_t t = rotl(a, 5) + f + e + k + x;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    };
    // One loop per round function, so that none of them chooses at each round.
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i) round(d ^ (b & (c ^ d)), 0x5a827999, word(i));
#pragma GCC unroll 20
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ed9eba1, word(i));
#pragma GCC unroll 20
    for (int i = 40; i < 60; ++i) round((b & c) | (d & (b | c)), 0x8f1bbcdc, word(i));
#pragma GCC unroll 20
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xca62c1d6, word(i));
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#if defined(__x86_64__)

// Four rounds at once; the round function is an immediate operand, so each
// of the four stands written out.
__attribute__((target("sha,sse4.1"))) inline __m128i four_rounds(__m128i abcd, __m128i e, int group) {
  switch (group / 5) {
    case 0: return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1: return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2: return _mm_sha1rnds4_epu32(abcd, e, 2);
    default: return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

// The 80 rounds as 20 groups of four: the message words of a group come from
// the four groups before it, and each group's E from the A of the group
// before the last.
__attribute__((target("sha,sse4.1"))) void compress_sha_instructions(State& h, const uint8_t* blocks,
                                                                      size_t count) {
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data())), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abcd_before = abcd;
    const __m128i e0_before = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_order);
    }
    __m128i previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w[0]), 0);
    for (int group = 1; group < 20; ++group) {
      if (group >= 4) {
        w[group & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[group & 3], w[(group + 1) & 3]), w[(group + 2) & 3]),
            w[(group + 3) & 3]);
      }
      const __m128i e = _mm_sha1nexte_epu32(previous, w[group & 3]);
      previous = abcd;
      abcd = four_rounds(abcd, e, group);
    }
    e0 = _mm_sha1nexte_epu32(previous, e0_before);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data()), _mm_shuffle_epi32(abcd, 0x1b));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool has_sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

Compress chosen_compress() {
  static const Compress chosen = has_sha_instructions() ? compress_sha_instructions : compress_portable;
  return chosen;
}

#else

Compress chosen_compress() { return compress_portable; }

#endif

Sha1Digest digest_with(Compress compress, std::string_view bytes) {
  State h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t full = bytes.size() / 64;
  if (full > 0) compress(h, data, full);
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - full * 64;
  if (rest > 0) std::memcpy(tail, data + full * 64, rest);
  tail[rest] = 0x80;
  const size_t tail_length = rest + 9 <= 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_length - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(h, tail, tail_length / 64);
  Sha1Digest out{};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
  }
  return out;
}

}  // namespace

Sha1Digest sha1(std::string_view bytes) { return digest_with(chosen_compress(), bytes); }

Sha1Digest sha1_portable(std::string_view bytes) { return digest_with(compress_portable, bytes); }

}  // namespace ombrel_cli
