// Terminal Markdown: a Markdown text as styled terminal rows.
//
// Headings carry no "#" marks, code blocks no fences, tables no rule under
// the header and no common column widths ("│ a │ b │"); quotes start their
// rows with "│ ", list items with "• " or "{n}. ", tasks with "[x] " or
// "[ ] "; links and images show their destinations in parentheses. A block
// ends with one empty row at the top level. A level-1 heading on a dark
// background comes out as ESC[38;5;14m ESC[1m text ESC[0m.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli::markdown {

// The rendered text, every row ending in a line feed; empty when the text
// gives no lines. `width` is the layout width in columns (at least 1);
// `light_background` picks the light palette. Never fails.
std::string render(std::string_view text, size_t width, bool light_background);

// A text longer than this is parsed a part at a time (top_level_parts), so
// that the parser's tree of an answer of megabytes is never held whole.
inline constexpr size_t kRenderPartBytes = size_t{256} << 10;

// render, parsing parts of at least `part_bytes`: the same text whatever
// the parts.
std::string render_in_parts(std::string_view text, size_t width, bool light_background, size_t part_bytes);

}  // namespace ombrel_cli::markdown
