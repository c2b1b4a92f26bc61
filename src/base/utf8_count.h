// Counting the characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel_cli {

// The number of characters of `bytes`, each bad unit (see utf8.h) counting
// as one.
size_t count_code_points(std::string_view bytes);

// The characters of valid UTF-8 text, counted by their lead bytes (a stray
// continuation byte counts as none): the viewer's cheap column count of
// texts already decoded.
inline size_t count_lead_bytes(std::string_view bytes) {
  size_t n = 0;
  for (unsigned char c : bytes) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace ombrel_cli
