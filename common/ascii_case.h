// The letter case of ASCII only: A to Z against a to z, and every other byte
// (those of non-ASCII characters included) left as it is, whatever the
// locale. Lowered and raised texts keep their length in bytes, and texts
// equal but for case always have the same length. Keys, words of protocols
// and names that are ASCII by definition compare this way; text a person
// reads is cased by its Unicode mappings instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The same for a code point: only U+0041..U+005A change.
constexpr char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

// True when every byte of `text` is ASCII.
constexpr bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// `text` with its ASCII letters lowered (or raised), in place or as a copy.
void make_ascii_lower(std::string& text);
void make_ascii_upper(std::string& text);
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);

}  // namespace common
