// Splitting text into what one terminal cell shows: grapheme clusters with
// their column widths.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrel_cli::term {

// One cluster of `text`: its bytes and its width in columns (1 or 2).
struct Grapheme {
  std::string_view text;
  uint8_t width = 1;
};

// The clusters of `text` in order (Unicode grapheme rules of utf8proc).
// A cluster's width is that of its first character (wide and emoji
// characters 2, others 1). Clusters of width 0 (control characters, a
// combining mark with nothing before it) and bytes that are not UTF-8 are
// left out, so nothing returned can drive a terminal.
std::vector<Grapheme> graphemes(std::string_view text);

// The columns `text` takes as graphemes() lays it out.
size_t text_width(std::string_view text);

}  // namespace ombrel_cli::term
