// The escapes of double-quoted literals in both expression languages:
// \" \\ \t \r \n \0 \e, and \xHH for the character U+00HH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/hex_digits.h"

namespace vz_lib::dsl {

// The length of the escape starting with the backslash at `p` (2, or 4 for
// \xHH), or 0 when none does.
inline size_t escape_length(std::string_view text, size_t p) {
  if (p + 1 >= text.size() || text[p] != '\\') return 0;
  switch (text[p + 1]) {
    case 't': case 'r': case 'n': case '0': case 'e': case '"': case '\\': return 2;
    case 'x': {
      return p + 3 < text.size() && common::is_hex_text(text.substr(p + 2, 2)) ? 4 : 0;
    }
    default: return 0;
  }
}

// Appends the character of a whole escape (as escape_length measures it);
// U+0080 to U+00FF in UTF-8.
inline void append_unescaped(std::string& out, std::string_view escape) {
  switch (escape[1]) {
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case 'n': out += '\n'; break;
    case '0': out += '\0'; break;
    case 'e': out += '\x1b'; break;
    case 'x': {
      const unsigned value = *common::hex_digit_value(escape[2]) * 16u + *common::hex_digit_value(escape[3]);
      if (value < 0x80) {
        out += static_cast<char>(value);
      } else {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
      }
      break;
    }
    default: out += escape[1]; break;  // the quote or the backslash
  }
}

}  // namespace vz_lib::dsl
