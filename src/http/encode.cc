/*
 * Writes percent-escapes byte by byte, using ASCII-only character tests so that the output does
 * not depend on the locale.
 */
#include "http/encode.h"

#include "common/hex_digits.h"

namespace ombrel_cli::http {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

void append_percent_escape(std::string& out, unsigned char byte) {
  out.push_back('%');
  common::append_hex_byte(out, byte, common::kUpperHexDigits);
}

// Reserving the input size covers the case where nothing is escaped; each escaped byte takes three
// characters, so the output can grow to three times the input.
std::string encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

void append_form_component(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Unlike encode_segment, '*' passes here and '~' is escaped.
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent_escape(out, c);
    }
  }
}

void append_form_pair(std::string& query, std::string_view key, std::string_view value) {
  // An empty query gets no leading '&': adding b = "x y" to "a=1" gives "a=1&b=x+y".
  if (!query.empty()) query.push_back('&');
  append_form_component(query, key);
  query.push_back('=');
  append_form_component(query, value);
}

}  // namespace ombrel_cli::http
