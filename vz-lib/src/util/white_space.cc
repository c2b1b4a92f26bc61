#include "util/white_space.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace vz_lib {
namespace {

bool is_white_space(uint32_t c) {
  switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

// The code point at the start of `s` and its length in bytes; none when the
// bytes are not a well-formed white-space candidate (1 to 3 bytes suffice
// for every white-space code point).
std::optional<std::pair<uint32_t, size_t>> decode_front(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.empty()) return std::nullopt;
  if (b(0) < 0x80) return std::pair<uint32_t, size_t>{b(0), 1};
  if ((b(0) & 0xe0) == 0xc0 && s.size() >= 2 && (b(1) & 0xc0) == 0x80) {
    return std::pair<uint32_t, size_t>{(b(0) & 0x1fu) << 6 | (b(1) & 0x3fu), 2};
  }
  if ((b(0) & 0xf0) == 0xe0 && s.size() >= 3 && (b(1) & 0xc0) == 0x80 && (b(2) & 0xc0) == 0x80) {
    return std::pair<uint32_t, size_t>{(b(0) & 0x0fu) << 12 | (b(1) & 0x3fu) << 6 | (b(2) & 0x3fu), 3};
  }
  return std::nullopt;
}

// The length of the white-space code point that ends `s`, or 0.
size_t white_space_at_end(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const auto decoded = decode_front(s.substr(s.size() - len));
    if (decoded && decoded->second == len) return is_white_space(decoded->first) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  while (const size_t n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    const auto decoded = decode_front(text);
    if (!decoded || !is_white_space(decoded->first)) break;
    text.remove_prefix(decoded->second);
  }
  return trim_white_space_end(text);
}

}  // namespace vz_lib
