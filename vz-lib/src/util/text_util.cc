/*
 * Provides UTF-8 checking, lossy conversion, encoding and quoting for debug output. The decoders
 * walk the bytes with utf8_sequence, which returns a well-formed length, or a negative count for a
 * maximal ill-formed prefix. is_valid_utf8 stops at the first negative, to_lossy_utf8 writes one
 * U+FFFD per ill-formed prefix, and debug_quote_bytes writes each of those bytes as \xNN.
 */
#include "util/text_util.h"

#include <cstdint>

#include <fmt/format.h>

namespace vz_lib {
namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or, when it is
// ill-formed, minus the length of its maximal ill-formed prefix (at least 1).
int utf8_sequence(std::string_view s) {
  // s must not be empty; callers only pass a tail that starts before the end.
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  int need;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0, C1, F5 to FF and bare continuation bytes never start a sequence, and all of them give -1.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Only the second byte has a narrower range: after E0 it must be A0 or more to avoid overlong
    // forms, after F0 it must be 90 or more, and after F4 it stops at 8F to stay at or below
    // U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    // Returning -i counts the lead byte and the continuations accepted so far: E2 82 at the end
    // gives -2, so both bytes become one replacement.
    if (static_cast<size_t>(i) >= s.size()) return -i;
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < lo || b > hi) return -i;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// The length of the run of ASCII bytes at the start of s.
size_t ascii_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = ascii_prefix(bytes); i < bytes.size();) {
    const int n = utf8_sequence(bytes.substr(i));
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  const size_t ascii = ascii_prefix(bytes);
  if (ascii == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  out.append(bytes.substr(0, ascii));
  for (size_t i = ascii; i < bytes.size();) {
    const int n = utf8_sequence(bytes.substr(i));
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      // U+FFFD, the replacement character, encoded in UTF-8.
      out.append("\xEF\xBF\xBD");
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

// Uses one to four bytes by range: U+20AC gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

void append_escaped(std::string& out, std::string_view valid) {
  for (const char c : valid) {
    const auto b = static_cast<uint8_t>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", b);
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, to_lossy_utf8(text));
  out += '"';
  return out;
}

std::string debug_quote_bytes(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const int n = utf8_sequence(bytes.substr(i));
    if (n > 0) {
      append_escaped(out, bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      for (int k = 0; k < -n; ++k) out += fmt::format("\\x{:02X}", static_cast<uint8_t>(bytes[i + k]));
      i += static_cast<size_t>(-n);
    }
  }
  out += '"';
  return out;
}

}  // namespace vz_lib
