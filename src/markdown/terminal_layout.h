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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/styled_line.h"

namespace ombrel_cli::markdown {

// Rows are at most this many columns wide; there is no limit on their
// number, so no part of a long text is lost.
inline constexpr size_t kMaxRowWidth = 65535;

// Appends `run` to `out` written in `style` and empties it; an empty run
// writes nothing. A style's sequences: ESC[38;5;Nm for a colour, then
// ESC[1m, ESC[3m, ESC[4m, ESC[9m for bold, italic, underlined, crossed out;
// after the text ESC[0m when it has an attribute, else ESC[39m when it has a
// colour. A run with no style is its bare text.
void flush_run(std::string& out, std::string& run, const Style& style);

// Lays lines out in rows of min(width, kMaxRowWidth) columns (width at
// least 1) as they are added, and writes the rows as text: trailing spaces
// dropped, cells of one style written as one run, a line feed after every
// row; an empty line gives one empty row. Blank lines before the first line
// with text and after the last are left out. Beyond the text written, it
// holds one row and the word being placed, however long a line or many the
// lines.
class RowWriter {
 public:
  explicit RowWriter(size_t width);
  ~RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void add(Line line);
  // The text written, with the trailing blank lines left out.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrel_cli::markdown
