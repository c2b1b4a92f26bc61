// ASCII decimal digits, whatever the locale.
#pragma once

#include <string_view>

namespace ombrel_cli {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// True when every byte of `text` is a digit (so also for an empty text).
constexpr bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

}  // namespace ombrel_cli
