/*
 * Quotes a text for display by decoding it one UTF-8 character at a time. Each character is copied
 * as it is, given a backslash escape, or written as its hexadecimal code point, using ICU's
 * general category and grapheme-extend property. Invalid bytes are written as hex one byte at a
 * time.
 */
#include "base/quoted_text.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "base/utf8.h"

namespace ombrel_cli {
namespace {

bool prints(char32_t c) {
  // U+0020 is a space separator, which the switch below would escape, so it is let through first.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    // The bytes of this character, or of the invalid sequence, which are copied as they are when
    // the character prints.
    const std::string_view bytes = text.substr(pos, c.length);
    const bool first = pos == 0;
    pos += c.length;
    if (!c.valid) {
      for (char b : bytes) out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(b));
      continue;
    }
    // A continue inside this switch moves on to the next character of the while loop, skipping the
    // printability test below.
    switch (c.code_point) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    const bool dangling_mark = first && u_hasBinaryProperty(static_cast<UChar32>(c.code_point), UCHAR_GRAPHEME_EXTEND);
    if (!prints(c.code_point) || dangling_mark) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c.code_point));
    } else {
      out += bytes;
    }
  }
  out += '"';
  return out;
}

}  // namespace ombrel_cli
