/*
 * Converts ids between raw bytes and forward or reverse hex text, and parses typed hex prefixes
 * that may have an odd number of digits. A HexPrefix packs its digits into bytes, puts an odd last
 * digit in the high half of a final byte and keeps an odd flag. Its text drops the padding digit,
 * and matching compares the whole bytes and then that half byte.
 */
#include "vz_lib/object_id.h"

#include <algorithm>

#include "util/hex_util.h"

namespace vz_lib::object_id {
namespace {

std::string prefix_text(const std::vector<uint8_t>& bytes, bool odd, std::string_view alphabet) {
  std::string text = hex_util::encode_hex_inner(bytes, alphabet);
  if (odd) text.pop_back();  // the zero digit of the padded half byte
  return text;
}

}  // namespace

std::string hex_of(std::span<const uint8_t> bytes) { return hex_util::encode_hex(bytes); }
std::string reverse_hex_of(std::span<const uint8_t> bytes) { return hex_util::encode_reverse_hex(bytes); }
std::optional<std::vector<uint8_t>> bytes_of_hex(std::string_view hex) { return hex_util::decode_hex(hex); }

std::optional<HexPrefix> HexPrefix::try_from_hex(std::string_view text) {
  auto decoded = hex_util::decode_hex_prefix(text);
  if (!decoded) return std::nullopt;
  return HexPrefix(std::move(decoded->first), decoded->second);
}

std::optional<HexPrefix> HexPrefix::try_from_reverse_hex(std::string_view text) {
  auto decoded = hex_util::decode_reverse_hex_prefix(text);
  if (!decoded) return std::nullopt;
  return HexPrefix(std::move(decoded->first), decoded->second);
}

std::string HexPrefix::hex() const {
  return prefix_text(bytes_, odd_, hex_util::kForwardHexAlphabet);
}

std::string HexPrefix::reverse_hex() const {
  return prefix_text(bytes_, odd_, hex_util::kReverseHexAlphabet);
}

// With "abc", bytes_ is {0xab, 0xc0}. The id {0xab, 0xc7, ...} matches because 0xc7 & 0xf0 is
// 0xc0, while {0xab} fails because it has no byte after the whole ones.
bool HexPrefix::matches(std::span<const uint8_t> id) const {
  const auto whole = whole_bytes();
  if (id.size() < whole.size() || !std::equal(whole.begin(), whole.end(), id.begin())) return false;
  if (!odd_) return true;
  return id.size() > whole.size() && (id[whole.size()] & 0xf0) == bytes_.back();
}

}  // namespace vz_lib::object_id
