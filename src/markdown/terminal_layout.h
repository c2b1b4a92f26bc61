// Lays styled lines out in terminal rows and writes the rows as text with
// SGR sequences.
//
// A line becomes cells of one grapheme cluster each, 1 or 2 columns wide,
// and is wrapped at white space to the width; a word wider than a row is cut
// between clusters. Leading white space stays (indentation of code), white
// space at a wrap point is dropped, and continuation rows start at column 0.
// Tabs advance to the next multiple of 4 columns; other control characters
// are shown as their visible forms (see visible_controls), so no text can
// drive the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/styled_line.h"

namespace ombrel_cli::markdown {

// One terminal cell: a grapheme cluster in a style; `width` is 1 or 2.
struct Cell {
  std::string symbol;
  Style style;
  size_t width = 1;
};

using Row = std::vector<Cell>;

// Rows are at most this many columns wide; there is no limit on their
// number, so no part of a long text is lost.
inline constexpr size_t kMaxRowWidth = 65535;

// `lines` wrapped to min(width, kMaxRowWidth) columns (width at least 1);
// an empty line gives one empty row.
std::vector<Row> layout_rows(const std::vector<Line>& lines, size_t width);

// Appends `run` to `out` written in `style` and empties it; an empty run
// writes nothing. A style's sequences: ESC[38;5;Nm for a colour, then
// ESC[1m, ESC[3m, ESC[4m, ESC[9m for bold, italic, underlined, crossed out;
// after the text ESC[0m when it has an attribute, else ESC[39m when it has a
// colour. A run with no style is its bare text.
void flush_run(std::string& out, std::string& run, const Style& style);

// The rows as text: trailing spaces dropped, cells of one style written as
// one run, a line feed after every row.
std::string write_rows(const std::vector<Row>& rows);

}  // namespace ombrel_cli::markdown
