#include "base/random_text.h"

#include <cerrno>

#include <sys/random.h>

namespace ombrel_cli {

std::expected<void, IoError> random_bytes(std::span<unsigned char> out) {
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    got += static_cast<size_t>(n);
  }
  return {};
}

std::expected<std::string, IoError> random_alphanumeric(std::size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string raw(length, '\0');
  auto filled = random_bytes(std::span(reinterpret_cast<unsigned char*>(raw.data()), raw.size()));
  if (!filled) return std::unexpected(filled.error());
  for (char& c : raw) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  return raw;
}

std::expected<std::string, IoError> random_uuid_v4() {
  unsigned char b[16];
  auto filled = random_bytes(b);
  if (!filled) return std::unexpected(filled.error());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xf];
  }
  return out;
}

}  // namespace ombrel_cli
