// A long Markdown text cut into parts that parse alone as they parse
// together, so that a renderer can hold one part's parsed tree at a time:
// cmark-gfm's tree takes about twenty bytes a byte of text.
//
// A part ends at a blank line before a line that begins in its first column
// with a letter, "#", "`", "~" or "|": such a line ends every open list,
// quote, paragraph and table, and cannot continue what came before. Not
// outside fenced code opened in the first column (a fence opened further in
// stops the cutting: it may stand in a list or at the top). A text that may
// hold what reaches across blocks (a link or footnote definition, "]:" or
// "[^"), an HTML block (a line beginning with "<") or a carriage return is
// one part.
//
//   top_level_parts("a\n\nb\n\n- c\n\nd", 1) -> {"a\n\n", "b\n\n- c\n\n", "d"}
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ombrel_cli::markdown {

// The parts of `text`, in order, each at least `min_bytes` long but the
// last; joined, they are the text.
std::vector<std::string_view> top_level_parts(std::string_view text, size_t min_bytes);

}  // namespace ombrel_cli::markdown
