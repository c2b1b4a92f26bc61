// BLAKE2b's compression function (RFC 7693, section 3.2), the whole cost of
// hashing a long stream, in forms that give the same words: a portable one,
// and one written for x86-64's general registers where the build is for
// x86-64. Blake2b512 runs the fastest form there is; the tests run each.
//
// Why no vector form: one stream's compression is a chain of dependent
// additions, xors and rotations four words wide, so it runs at the latency
// of those operations. On the processors this was measured on, a 64-bit
// vector addition takes two cycles where a general-register one takes one,
// and a 256-bit form ran at half the portable form's speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vz_lib/content_hash.h"

namespace vz_lib::content_hash::blake2b {

inline constexpr size_t kBlockLength = 128;
using Words = std::array<uint64_t, 8>;

// The first eight words of the fractional parts of the square roots of the
// first eight primes (RFC 7693, section 2.6).
inline constexpr Words kIv = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                              0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                              0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The message word order of each round (RFC 7693, section 2.7); rounds 10
// and 11 repeat rounds 0 and 1.
inline constexpr size_t kRounds = 12;
inline constexpr std::array<std::array<uint8_t, 16>, 10> kSigma = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
}};

// Mixes `count` whole blocks, one after the other, into the chain value `h`.
// `length` is the stream's byte count up to the end of the first block,
// which is the counter that block's compression takes; each later block adds
// a block's length. `last` marks the stream's final block (then `count` is 1
// and `length` counts only the bytes of that block the stream holds). A
// stream never reaches 2^64 bytes, so the counter's high word is always 0.
using Compress = void (*)(Words& h, const uint8_t* blocks, size_t count, uint64_t length, bool last);

struct Form {
  std::string_view name;
  Compress compress;
};

void compress_portable(Words& h, const uint8_t* blocks, size_t count, uint64_t length, bool last);
#if defined(__x86_64__)
void compress_x86_64(Words& h, const uint8_t* blocks, size_t count, uint64_t length, bool last);
#endif

// Every form this build has, the portable one first and the fastest last.
std::span<const Form> available_forms();

// The last of available_forms().
Compress fastest_compress();

}  // namespace vz_lib::content_hash::blake2b

namespace vz_lib::content_hash {

// A fresh state that runs one given form, for the tests of each.
struct Blake2b512Forms {
  static Blake2b512 state_on(blake2b::Compress compress) { return Blake2b512(compress); }
};

}  // namespace vz_lib::content_hash
