// Hexadecimal digits, ASCII only and whatever the locale: 0 to 9, a to f and
// A to F read as 0 to 15, every other byte (those of non-ASCII characters
// included) no digit. Written digits come from one of the two tables, lower
// case unless a format asks for capitals ("%2F" of a percent-escape).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Character i stands for digit value i.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of a digit of either case: '7' -> 7, 'b' and 'B' -> 11; none
// for any other byte.
constexpr std::optional<uint8_t> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

constexpr bool is_hex_digit(char c) { return hex_digit_value(c).has_value(); }
// The digits ids are written in: 0 to 9 and a to f.
constexpr bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// True when every byte of `text` is a digit (so for the empty text too).
constexpr bool is_hex_text(std::string_view text) {
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}
constexpr bool is_lower_hex_text(std::string_view text) {
  for (char c : text) {
    if (!is_lower_hex_digit(c)) return false;
  }
  return true;
}

// Writes each of the `size` bytes at `bytes` as two digits of `digits` (one
// of the tables above, or another alphabet of 16 characters, digit value i
// at i), the high half first (0x2f -> "2f"), into `out`, which has room for
// 2 * size characters. Writing into room sized up front keeps an id's 40
// digits a plain store each; appending them one by one checks the string's
// capacity at every digit and costs three times as much.
inline void write_hex_bytes(char* out, const uint8_t* bytes, size_t size,
                            std::string_view digits = kLowerHexDigits) {
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
}

// The digits of `size` bytes at `bytes` as a new string, as above.
inline std::string hex_text(const uint8_t* bytes, size_t size, std::string_view digits = kLowerHexDigits) {
  std::string out(2 * size, '\0');
  write_hex_bytes(out.data(), bytes, size, digits);
  return out;
}

// Appends `byte` as its two digits, as above.
inline void append_hex_byte(std::string& out, uint8_t byte, std::string_view digits = kLowerHexDigits) {
  const size_t at = out.size();
  out.resize(at + 2);
  write_hex_bytes(out.data() + at, &byte, 1, digits);
}

}  // namespace common
