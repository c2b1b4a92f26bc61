// Reading one Unicode scalar value of a byte string, for the grammars and
// the column counting of errors. Text that is not UTF-8 yields nothing at
// its first invalid byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vz_lib::dsl {

struct Scalar {
  char32_t value = 0;
  int length = 0;  // 0: no valid scalar value starts here
};

// The scalar value at `pos` (strict: no overlong forms, no surrogates, at
// most U+10FFFF).
inline Scalar decode_scalar(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {};
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (pos + len > text.size()) return {};
  for (int i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

}  // namespace vz_lib::dsl
