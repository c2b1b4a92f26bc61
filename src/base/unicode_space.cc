/*
 * Classifies white space by code point and trims it from either end of UTF-8 text, returning views
 * into the caller's text.
 */
#include "base/unicode_space.h"

#include "base/utf8.h"

namespace ombrel_cli {

bool is_white_space(char32_t c) {
  // Below 0x21 only space and tab through carriage return (0x09 to 0x0D) count; nothing from 0x21
  // to 0x84 does.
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
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    // Trimming stops at the first invalid byte sequence, so malformed UTF-8 is kept.
    if (!c.valid || !is_white_space(c.code_point)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const Utf8Char c = decode_utf8_before(text, end);
    if (!c.valid || !is_white_space(c.code_point)) break;
    end -= c.length;
  }
  return text.substr(0, end);
}

// The start is trimmed first, so trim_end scans only what is left; all white space gives an empty
// view.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

}  // namespace ombrel_cli
