/*
 * Reads JSON integers as unsigned 64-bit values, taking both integer kinds and, for
 * json_u64_or_digits, strings of decimal digits.
 */
#include "base/json_numbers.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel_cli {

std::optional<uint64_t> json_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<uint64_t> json_u64_or_digits(const nlohmann::json& value) {
  if (!value.is_string()) return json_u64(value);
  std::string_view text = value.get_ref<const std::string&>();
  // Only one '+' is taken off, so "++1" reaches from_chars with a sign and fails; a lone "+"
  // leaves nothing and is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  // from_chars takes neither a sign nor white space, and must use every byte.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace ombrel_cli
