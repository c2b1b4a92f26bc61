#include "base/utf8.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrel_cli {

namespace {

// The outcome of matching one sequence: `length` bytes matched, and whether
// they form a whole character, a bad unit, or a prefix cut off by the end.
enum class Match { kChar, kBad, kIncomplete };

struct Scan {
  Match match;
  uint8_t length;
  char32_t code_point;
};

// Well-formed sequences (Unicode table 3-7): the lead byte fixes the length
// and the allowed range of the second byte; later bytes are 80..BF.
Scan scan_at(std::string_view s, size_t pos) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) return {Match::kChar, 1, b0};

  uint8_t need;  // continuation bytes after the lead
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {Match::kBad, 1, kReplacementChar};
  }

  uint8_t len = 1;
  for (uint8_t i = 0; i < need; ++i) {
    if (pos + len >= s.size()) return {Match::kIncomplete, len, kReplacementChar};
    const auto b = static_cast<uint8_t>(s[pos + len]);
    if (b < lo || b > hi) return {Match::kBad, len, kReplacementChar};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
    lo = 0x80;
    hi = 0xBF;
  }
  return {Match::kChar, len, cp};
}

// The end of the run of ASCII bytes from `pos`, sixteen bytes at a time
// where the processor compares them together, then eight: most text is
// ASCII, and checking patch text a byte at a time was the larger part of
// the cost of printing it.
size_t ascii_run_end(std::string_view s, size_t pos) {
#if defined(__SSE2__)
  for (; pos + sizeof(__m128i) <= s.size(); pos += sizeof(__m128i)) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
    if (const int high = _mm_movemask_epi8(bytes); high != 0) {
      return pos + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
  }
#endif
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  for (; pos + sizeof(uint64_t) <= s.size(); pos += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, s.data() + pos, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (pos < s.size() && static_cast<uint8_t>(s[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  size_t pos = 0;
  // ASCII runs are the common case; they are skipped without the full scan.
  while ((pos = ascii_run_end(bytes, pos)) < bytes.size()) {
    const Scan scan = scan_at(bytes, pos);
    switch (scan.match) {
      case Match::kChar:
        pos += scan.length;
        break;
      case Match::kBad:
        return Utf8Error{pos, scan.length};
      case Match::kIncomplete:
        return Utf8Error{pos, std::nullopt};
    }
  }
  return std::nullopt;
}

Utf8Char decode_utf8_at(std::string_view bytes, size_t pos) {
  const Scan scan = scan_at(bytes, pos);
  return {scan.code_point, scan.length, scan.match == Match::kChar};
}

Utf8Char decode_utf8_before(std::string_view bytes, size_t end) {
  // Only a lead byte can start a unit longer than one byte, and lead bytes
  // only ever start units, so the farthest start whose unit ends exactly at
  // `end` is the one forward decoding would have found.
  const size_t first = end >= 4 ? end - 4 : 0;
  for (size_t start = first; start + 1 < end; ++start) {
    const Utf8Char c = decode_utf8_at(bytes, start);
    if (start + c.length == end) return c;
  }
  return decode_utf8_at(bytes.substr(0, end), end - 1);
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::optional<Utf8Error> error = check_utf8(bytes.substr(pos));
    if (!error) {
      out.append(bytes.substr(pos));
      break;
    }
    out.append(bytes.substr(pos, error->valid_up_to));
    append_utf8(out, kReplacementChar);
    pos += error->valid_up_to + error->error_len.value_or(bytes.size() - pos - error->valid_up_to);
  }
}

}  // namespace ombrel_cli
