#include "base/json_parser.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ombrel_cli {

namespace {

// Strings are looked at 64 bytes at a time, the bytes of interest found as
// bits of a mask: log texts run for millions of bytes with an escaped line
// feed every few dozen, and a stop per escape must cost a few instructions,
// not a call.
constexpr size_t kBlock = 64;
// How far ahead of a block its successors are asked for: a text of many
// megabytes comes from memory, and a stop per escape keeps the processor
// from running ahead to ask for them itself.
constexpr size_t kPrefetchDistance = 1024;

// Of the 64 bytes at a position: which end a plain run (a quote, a control
// character, a byte of a non-ASCII character) and which are backslashes.
struct BlockBits {
  uint64_t stops = 0;
  uint64_t escapes = 0;
};

bool is_plain(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b != '"' && b != '\\' && b >= 0x20 && b < 0x80;
}

#if defined(__x86_64__)
// A signed compare below 0x20 takes the control characters and, being
// negative, every byte from 0x80 up.
BlockBits scan_block_sse2(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  BlockBits bits;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto stops = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmplt_epi8(bytes, space))));
    const auto escapes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
    bits.stops |= uint64_t{stops} << (16 * i);
    bits.escapes |= uint64_t{escapes} << (16 * i);
  }
  return bits;
}

__attribute__((target("avx2"))) BlockBits scan_block_avx2(const char* p) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(0x20);
  BlockBits bits;
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const auto stops = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpgt_epi8(space, bytes))));
    const auto escapes = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, backslash)));
    bits.stops |= uint64_t{stops} << (32 * i);
    bits.escapes |= uint64_t{escapes} << (32 * i);
  }
  return bits;
}
#else
BlockBits scan_block_bytewise(const char* p) {
  BlockBits bits;
  for (size_t i = 0; i < kBlock; ++i) {
    if (p[i] == '\\') bits.escapes |= uint64_t{1} << i;
    else if (!is_plain(p[i])) bits.stops |= uint64_t{1} << i;
  }
  return bits;
}
#endif

// Whether the processor has the 32-byte compares, asked once.
bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

// What a two-byte escape stands for, by the character after the
// backslash; 0 for 'u' and for characters that start no escape.
constexpr std::array<char, 256> kShortEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

bool is_short_escape(char c) { return kShortEscapes[static_cast<uint8_t>(c)] != 0; }

// The value of the four hex digits at `p`, which the parser has checked.
char32_t hex4(const char* p) {
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 4) | static_cast<char32_t>(*common::hex_digit_value(p[i]));
  }
  return value;
}

// Decodes the "\u" escape (or pair of them) whose backslash is at `p` to
// `out`; both move on.
void decode_unicode_escape(const char*& p, const char* end, char*& out) {
  p += 2;
  if (end - p < 4) {
    p = end;
    return;
  }
  char32_t c = hex4(p);
  p += 4;
  if (c >= 0xD800 && c <= 0xDBFF && end - p >= 6) {
    c = 0x10000 + ((c - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
    p += 6;
  }
  // At most four bytes for the six (or twelve) just read.
  std::string encoded;
  append_utf8(encoded, c);
  std::memcpy(out, encoded.data(), encoded.size());
  out += encoded.size();
}

// Decodes the escape whose backslash is at `p` to `out`; both move on.
inline void decode_escape(const char*& p, const char* end, char*& out) {
  if (end - p < 2) {
    p = end;
    return;
  }
  if (const char c = kShortEscapes[static_cast<uint8_t>(p[1])]; c != 0) {
    *out++ = c;
    p += 2;
    return;
  }
  decode_unicode_escape(p, end, out);
}

// Moves `n` (<= 64) bytes to `out`, which may overlap them from below:
// every byte is read before any is written, and none past `n` is written.
inline void move_short(char* out, const char* from, size_t n) {
  if (n >= 32) {
    char head[32];
    char tail[32];
    std::memcpy(head, from, 32);
    std::memcpy(tail, from + n - 32, 32);
    std::memcpy(out, head, 32);
    std::memcpy(out + n - 32, tail, 32);
  } else if (n >= 8) {
    uint64_t words[4];
    const size_t last = n - 8;
    std::memcpy(&words[0], from, 8);
    std::memcpy(&words[1], from + (n >= 16 ? 8 : last), 8);
    std::memcpy(&words[2], from + (n >= 24 ? 16 : last), 8);
    std::memcpy(&words[3], from + last, 8);
    std::memcpy(out, &words[0], 8);
    std::memcpy(out + (n >= 16 ? 8 : last), &words[1], 8);
    std::memcpy(out + (n >= 24 ? 16 : last), &words[2], 8);
    std::memcpy(out + last, &words[3], 8);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
  }
}

// The loops over blocks, written once for every block scan and inlined into
// one function per processor kind, so that a block costs no call.
template <BlockBits (*scan)(const char*)>
[[gnu::always_inline]] inline size_t skip_string_run_with(std::string_view text, size_t pos, bool& escaped) {
  const char* const data = text.data();
  const size_t size = text.size();
  while (pos + kBlock <= size) {
    __builtin_prefetch(data + pos + kPrefetchDistance);
    const BlockBits bits = scan(data + pos);
    uint64_t special = bits.stops | bits.escapes;
    size_t next = pos + kBlock;
    while (special != 0) {
      const auto k = static_cast<size_t>(__builtin_ctzll(special));
      if ((bits.escapes >> k & 1) == 0) return pos + k;
      if (pos + k + 1 >= size || !is_short_escape(data[pos + k + 1])) return pos + k;
      escaped = true;
      if (k + 2 >= kBlock) {
        next = pos + k + 2;
        break;
      }
      special &= ~((uint64_t{1} << (k + 2)) - 1);
    }
    pos = next;
  }
  while (pos < size) {
    const char c = data[pos];
    if (c == '\\' && pos + 1 < size && is_short_escape(data[pos + 1])) {
      escaped = true;
      pos += 2;
    } else if (is_plain(c)) {
      ++pos;
    } else {
      break;
    }
  }
  return std::min(pos, size);
}

// Decodes from `p` to `out` until the text ends or `limit` is reached,
// never splitting a character; both move on.
template <BlockBits (*scan)(const char*)>
[[gnu::always_inline]] inline void decode_json_string_with(const char*& p, const char* end, char*& out,
                                                           char* limit) {
  // The longest text one escape stands for.
  constexpr std::ptrdiff_t kLongestEscape = 4;
  // In place `out` trails `p`: a block without escapes is read whole
  // before it is written, and of a block with some only the bytes before
  // each escape are written, so nothing is overwritten before it was read.
  // A block never gives more than 63 plain bytes and one escape's text.
  while (end - p >= static_cast<std::ptrdiff_t>(kBlock) &&
         limit - out >= static_cast<std::ptrdiff_t>(kBlock) + kLongestEscape) {
    __builtin_prefetch(p + kPrefetchDistance);
    const char* const block = p;
    uint64_t escapes = scan(block).escapes;
    if (escapes == 0) {
      std::memmove(out, block, kBlock);
      out += kBlock;
      p += kBlock;
      continue;
    }
    // The escapes of the block, found once; a backslash that an escape
    // before it took in (as in "\\\\") is passed over.
    size_t done = 0;
    while (escapes != 0 && done < kBlock) {
      const auto k = static_cast<size_t>(__builtin_ctzll(escapes));
      escapes &= escapes - 1;
      if (k < done) continue;
      move_short(out, block + done, k - done);
      out += k - done;
      p = block + k;
      decode_escape(p, end, out);
      done = static_cast<size_t>(p - block);
    }
    if (done < kBlock) {
      move_short(out, block + done, kBlock - done);
      out += kBlock - done;
      p = block + kBlock;
    }
  }
  // The last bytes, and those that only just fit.
  while (p < end && out < limit) {
    if (*p != '\\') {
      *out++ = *p++;
      continue;
    }
    char text[kLongestEscape];
    char* text_end = text;
    const char* next = p;
    decode_escape(next, end, text_end);
    if (text_end - text > limit - out) break;
    std::memcpy(out, text, static_cast<size_t>(text_end - text));
    out += text_end - text;
    p = next;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] size_t skip_string_run_avx2(std::string_view text, size_t pos, bool& escaped) {
  return skip_string_run_with<scan_block_avx2>(text, pos, escaped);
}
[[gnu::target("avx2"), gnu::flatten]] void decode_json_string_avx2(const char*& p, const char* end, char*& out,
                                                                 char* limit) {
  decode_json_string_with<scan_block_avx2>(p, end, out, limit);
}
constexpr auto scan_block_baseline = scan_block_sse2;
#else
constexpr auto scan_block_baseline = scan_block_bytewise;
#endif

}  // namespace

namespace json_grammar {

size_t skip_string_run(std::string_view text, size_t pos, bool& escaped) {
#if defined(__x86_64__)
  if (has_avx2()) return skip_string_run_avx2(text, pos, escaped);
#endif
  return skip_string_run_with<scan_block_baseline>(text, pos, escaped);
}

double parse_out_of_range(std::string_view number) {
  // The "C" locale explicitly, so that the decimal point is always '.'.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(number);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace json_grammar

size_t JsonStringDecoder::decode_to(char* out, size_t room) {
  char* const begin = out;
  // The text is never longer than what is left of the string.
  char* const limit = out + std::min(room, static_cast<size_t>(end_ - next_));
#if defined(__x86_64__)
  if (has_avx2()) {
    decode_json_string_avx2(next_, end_, out, limit);
    return static_cast<size_t>(out - begin);
  }
#endif
  decode_json_string_with<scan_block_baseline>(next_, end_, out, limit);
  return static_cast<size_t>(out - begin);
}

char* decode_json_string(std::string_view raw, char* out) {
  return out + JsonStringDecoder(raw).decode_to(out, raw.size());
}

}  // namespace ombrel_cli
