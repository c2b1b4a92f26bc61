#include "base/uuid.h"

#include <chrono>

#include "base/random_text.h"

namespace ombrel_cli {

std::string uuid_v7_text(uint64_t unix_ms, const std::array<unsigned char, 10>& random) {
  std::array<unsigned char, 16> bytes{};
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(unix_ms >> (8 * (5 - i)));
  for (size_t i = 0; i < random.size(); ++i) bytes[6 + i] = random[i];
  bytes[6] = static_cast<unsigned char>(0x70 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::expected<std::string, IoError> new_uuid_v7() {
  std::array<unsigned char, 10> random{};
  if (auto filled = random_bytes(random); !filled) return std::unexpected(filled.error());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return uuid_v7_text(static_cast<uint64_t>(ms < 0 ? 0 : ms), random);
}

}  // namespace ombrel_cli
