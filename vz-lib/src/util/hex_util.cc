/*
 * Encodes bytes as two digits each and decodes hex text back, in either the forward alphabet or
 * the reversed letter one. Both decoders share decode_prefix, which takes the digit reader as a
 * parameter, and decode_whole adds the even-length rule for whole ids.
 */
#include "util/hex_util.h"

namespace vz_lib::hex_util {
namespace {

// Pairs of digits; an odd last digit is the high half of a last byte. The
// digit reader is a template parameter so that it can be inlined.
template <typename Value>
std::optional<std::pair<std::vector<uint8_t>, bool>> decode_prefix(std::string_view text, Value value) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) / 2);
  size_t i = 0;
  // The loop stops when a lone digit remains: for "abc" it reads ab, and c is then handled below
  // as the high half, c0.
  for (; i + 1 < text.size(); i += 2) {
    const auto hi = value(text[i]);
    const auto lo = value(text[i + 1]);
    if (!hi || !lo) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*hi << 4 | *lo));
  }
  const bool odd = i < text.size();
  if (odd) {
    const auto hi = value(text[i]);
    if (!hi) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*hi << 4));
  }
  return std::pair{std::move(bytes), odd};
}

template <typename Value>
std::optional<std::vector<uint8_t>> decode_whole(std::string_view text, Value value) {
  // Odd lengths are refused before decoding, so a whole id never ends in a half byte.
  if (text.size() % 2 != 0) return std::nullopt;
  auto decoded = decode_prefix(text, value);
  if (!decoded) return std::nullopt;
  return std::move(decoded->first);
}

}  // namespace

std::string encode_hex_inner(std::span<const uint8_t> bytes, std::string_view alphabet) {
  return common::hex_text(bytes.data(), bytes.size(), alphabet);
}

std::optional<uint8_t> reverse_hex_value(char c) {
  // Values count down from the end of the letters: z is 0, y is 1 and k is 15, so "zk" decodes to
  // 0x0f.
  if (c >= 'k' && c <= 'z') return static_cast<uint8_t>('z' - c);
  if (c >= 'K' && c <= 'Z') return static_cast<uint8_t>('Z' - c);
  return std::nullopt;
}

std::optional<std::pair<std::vector<uint8_t>, bool>> decode_hex_prefix_inner(std::string_view text,
                                                                             HexValueFn value) {
  return decode_prefix(text, value);
}

std::optional<std::vector<uint8_t>> decode_hex(std::string_view text) {
  return decode_whole(text, [](char c) { return common::hex_digit_value(c); });
}

std::optional<std::vector<uint8_t>> decode_reverse_hex(std::string_view text) {
  return decode_whole(text, [](char c) { return reverse_hex_value(c); });
}

}  // namespace vz_lib::hex_util
