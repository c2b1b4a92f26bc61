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
    const char c = p[i];
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = (value << 4) | static_cast<char32_t>(digit);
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

template <BlockBits (*scan)(const char*)>
[[gnu::always_inline]] inline char* decode_json_string_with(std::string_view raw, char* out) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  // A whole block is moved before its first escape is looked at: `out`
  // never runs ahead of `p`, so the block's bytes are read before they can
  // be overwritten, and the room `out` has (raw.size() bytes) suffices.
  while (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
    __builtin_prefetch(p + kPrefetchDistance);
    const uint64_t escapes = scan(p).escapes;
    std::memmove(out, p, kBlock);
    if (escapes == 0) {
      out += kBlock;
      p += kBlock;
      continue;
    }
    const auto k = static_cast<size_t>(__builtin_ctzll(escapes));
    out += k;
    p += k;
    decode_escape(p, end, out);
  }
  while (p < end) {
    const void* found = std::memchr(p, '\\', static_cast<size_t>(end - p));
    const char* escape = found ? static_cast<const char*>(found) : end;
    std::memmove(out, p, static_cast<size_t>(escape - p));
    out += escape - p;
    p = escape;
    if (p < end) decode_escape(p, end, out);
  }
  return out;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] size_t skip_string_run_avx2(std::string_view text, size_t pos, bool& escaped) {
  return skip_string_run_with<scan_block_avx2>(text, pos, escaped);
}
[[gnu::target("avx2"), gnu::flatten]] char* decode_json_string_avx2(std::string_view raw, char* out) {
  return decode_json_string_with<scan_block_avx2>(raw, out);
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

char* decode_json_string(std::string_view raw, char* out) {
#if defined(__x86_64__)
  if (has_avx2()) return decode_json_string_avx2(raw, out);
#endif
  return decode_json_string_with<scan_block_baseline>(raw, out);
}

}  // namespace ombrel_cli
