#include "common/white_space.h"

#include <cstddef>

namespace common {
namespace {

// Every White_Space code point beyond ASCII is written with the lead byte
// C2 (U+0085, U+00A0), E1 (U+1680), E2 (U+2000 to U+205F) or E3 (U+3000).
// After these leads any continuation byte is well-formed UTF-8 (none of them
// has an overlong or a surrogate range), so a sequence of such a lead and
// its continuations is a character, and any other byte or sequence is not
// white space. Bytes that are not UTF-8 thus stop a trim as they should.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of a two- or three-byte sequence starting at `lead` that
// may be white space, or none (0xFFFFFFFF) when the bytes are not one.
char32_t two_byte(unsigned char lead, unsigned char b1) {
  if (lead != 0xC2 || !is_continuation(b1)) return 0xFFFFFFFF;
  return static_cast<char32_t>((lead & 0x1F) << 6 | (b1 & 0x3F));
}

char32_t three_byte(unsigned char lead, unsigned char b1, unsigned char b2) {
  if (lead < 0xE1 || lead > 0xE3 || !is_continuation(b1) || !is_continuation(b2)) return 0xFFFFFFFF;
  return static_cast<char32_t>((lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
}

unsigned char byte(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// The length of the white-space character that starts `text`, or 0.
size_t white_space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (byte(text, 0) < 0x80) return is_white_space(byte(text, 0)) ? 1 : 0;
  if (text.size() >= 2 && is_white_space(two_byte(byte(text, 0), byte(text, 1)))) return 2;
  if (text.size() >= 3 && is_white_space(three_byte(byte(text, 0), byte(text, 1), byte(text, 2)))) return 3;
  return 0;
}

// The length of the white-space character that ends `text`, or 0. A lead
// byte always begins a character, so the sequence found from the end is
// the one a reading from the start finds.
size_t white_space_at_end(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return 0;
  if (byte(text, n - 1) < 0x80) return is_white_space(byte(text, n - 1)) ? 1 : 0;
  if (n >= 2 && is_white_space(two_byte(byte(text, n - 2), byte(text, n - 1)))) return 2;
  if (n >= 3 && is_white_space(three_byte(byte(text, n - 3), byte(text, n - 2), byte(text, n - 1)))) return 3;
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  while (const size_t n = white_space_at_start(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (const size_t n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

}  // namespace common
