/*
 * Splits UTF-8 text into grapheme clusters for the terminal and sums their widths. graphemes walks
 * the text one code point at a time, asks utf8proc whether each joins the cluster last pushed, and
 * grows that cluster's view over the joining bytes; text_width adds up the widths it returns.
 */
#include "term/graphemes.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/utf8.h"
#include "display/display_text.h"

namespace ombrel_cli::term {

std::vector<Grapheme> graphemes(std::string_view text) {
  std::vector<Grapheme> out;
  utf8proc_int32_t state = 0;
  char32_t previous = 0;
  bool in_cluster = false;  // the last pushed cluster may still grow
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    const size_t start = pos;
    pos += c.length;
    if (!c.valid) {
      in_cluster = false;
      continue;
    }
    const bool joins = in_cluster && !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                                      static_cast<utf8proc_int32_t>(c.code_point),
                                                                      &state);
    // A new cluster starts with a fresh break state.
    if (!in_cluster) state = 0;
    previous = c.code_point;
    if (joins) {
      Grapheme& g = out.back();
      // Joining bytes directly follow the cluster, since an invalid byte or a dropped character
      // ends it: "e" then U+0301 make one 3-byte cluster of width 1.
      g.text = std::string_view(g.text.data(), g.text.size() + c.length);
      continue;
    }
    const size_t width = std::min<size_t>(char_width(c.code_point), 2);
    // A zero-width character that would start a cluster is dropped and ends the cluster, so marks
    // after it are dropped too.
    if (width == 0) {
      in_cluster = false;
      continue;
    }
    out.push_back(Grapheme{text.substr(start, c.length), static_cast<uint8_t>(width)});
    in_cluster = true;
  }
  return out;
}

size_t text_width(std::string_view text) {
  size_t width = 0;
  for (const Grapheme& g : graphemes(text)) width += g.width;
  return width;
}

}  // namespace ombrel_cli::term
