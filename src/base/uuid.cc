/*
 * Formats 16 bytes as hyphenated lower-case hex and checks that form. Version-7 and version-4
 * UUIDs are built by filling bytes from the clock and random_bytes, then stamping version and
 * variant bits before formatting.
 */
#include "base/uuid.h"

#include <chrono>

#include "base/random_text.h"
#include "common/hex_digits.h"

namespace ombrel_cli {
namespace {

// Where a hyphen stands in the text, after 8, 12, 16 and 20 digits.
constexpr bool is_hyphen_place(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string uuid_text(const std::array<unsigned char, 16>& bytes) {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens are placed by text length, so they fall before bytes 4, 6, 8 and 10, giving 32
    // digits plus 4 hyphens.
    if (is_hyphen_place(out.size())) out += '-';
    common::append_hex_byte(out, bytes[i]);
  }
  return out;
}

bool is_hyphenated_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_hyphen_place(i) ? text[i] != '-' : !common::is_hex_digit(text[i])) return false;
  }
  return true;
}

std::string uuid_v7_text(uint64_t unix_ms, const std::array<unsigned char, 10>& random) {
  std::array<unsigned char, 16> bytes{};
  // Big-endian low 48 bits: 0x0190a3b2c4d5 gives bytes 01 90 a3 b2 c4 d5.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(unix_ms >> (8 * (5 - i)));
  for (size_t i = 0; i < random.size(); ++i) bytes[6 + i] = random[i];
  // Version nibble 7 replaces byte 6's high half and variant bits 10 replace byte 8's top two,
  // leaving 74 of the 80 random bits.
  bytes[6] = static_cast<unsigned char>(0x70 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));
  return uuid_text(bytes);
}

std::expected<std::string, IoError> new_uuid_v7() {
  std::array<unsigned char, 10> random{};
  if (auto filled = random_bytes(random); !filled) return std::unexpected(filled.error());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock reading before the epoch gives 0.
  return uuid_v7_text(static_cast<uint64_t>(ms < 0 ? 0 : ms), random);
}

std::expected<std::string, IoError> random_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  return uuid_text(bytes);
}

}  // namespace ombrel_cli
