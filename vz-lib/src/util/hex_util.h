// Hexadecimal text of byte strings, in the forward alphabet (commit, tree
// and file ids) and in the reversed letter alphabet in which change ids are
// shown, and the decoding of whole ids and of id prefixes typed by a user.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hex_digits.h"

namespace vz_lib::hex_util {

// Character i stands for digit value i.
inline constexpr std::string_view kForwardHexAlphabet = common::kLowerHexDigits;
inline constexpr std::string_view kReverseHexAlphabet = "zyxwvutsrqponmlk";

// Two characters per byte, high half first, drawn from `alphabet` (16
// characters). Empty input gives empty text.
std::string encode_hex_inner(std::span<const uint8_t> bytes, std::string_view alphabet);
inline std::string encode_hex(std::span<const uint8_t> bytes) {
  return encode_hex_inner(bytes, kForwardHexAlphabet);
}
inline std::string encode_reverse_hex(std::span<const uint8_t> bytes) {
  return encode_hex_inner(bytes, kReverseHexAlphabet);
}

// The value of one digit, or none: z..k and Z..K (z = 0, k = 15) for the
// reverse alphabet; for the forward one, common::hex_digit_value (0-9, a-f
// and A-F).
std::optional<uint8_t> reverse_hex_value(char c);

using HexValueFn = std::optional<uint8_t> (*)(char);

// The bytes of a prefix and whether it had an odd number of digits (the
// last digit then fills the high half of a last byte: "abc" is ab c0). A
// single character outside the alphabet makes the result absent.
std::optional<std::pair<std::vector<uint8_t>, bool>> decode_hex_prefix_inner(std::string_view text,
                                                                             HexValueFn value);
inline std::optional<std::pair<std::vector<uint8_t>, bool>> decode_hex_prefix(std::string_view text) {
  return decode_hex_prefix_inner(text, common::hex_digit_value);
}
inline std::optional<std::pair<std::vector<uint8_t>, bool>> decode_reverse_hex_prefix(
    std::string_view text) {
  return decode_hex_prefix_inner(text, reverse_hex_value);
}

// The bytes of a whole id; none for an odd length or a non-digit.
std::optional<std::vector<uint8_t>> decode_hex(std::string_view text);
std::optional<std::vector<uint8_t>> decode_reverse_hex(std::string_view text);

}  // namespace vz_lib::hex_util
