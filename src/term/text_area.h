// A multi-line text input: lines of text, a cursor, editing with word and
// line motions, undo and redo, and drawing with a scroll that follows the
// cursor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "term/buffer.h"
#include "term/event.h"
#include "term/layout.h"
#include "term/style.h"

namespace ombrel_cli::term {

class TextArea {
 public:
  // One empty line, cursor at its start.
  TextArea();
  // `lines` (one empty line when none), cursor at the start.
  explicit TextArea(std::vector<std::string> lines);

  const std::vector<std::string>& lines() const { return lines_; }
  // Row, and byte offset in that row's text (at a character boundary).
  size_t cursor_row() const { return row_; }
  size_t cursor_col() const { return col_; }

  // Moves the cursor to the end of the last line.
  void move_to_end();
  // Inserts text at the cursor; line feeds in it start new lines.
  void insert_str(std::string_view text);
  // Splits the line at the cursor.
  void insert_newline();
  // Deletes from the start of the line to the cursor.
  void delete_to_line_start();

  // Applies one key; true when it was an editing or motion key, false when
  // the caller should handle it:
  //   a character without Control or Alt     inserted; Tab inserts four spaces
  //   Enter                                  a line break
  //   Backspace / Delete                     the character before / after the
  //                                          cursor (joining lines at the ends)
  //   Left, Right, Up, Down, Home, End; Control+a, Control+e
  //   Control or Alt with Left / Right; Alt+b, Alt+f    word motion
  //   Control+w, Alt+Backspace / Alt+d, Control+Delete  delete a word back / forward
  //   Control+k                              delete to the end of the line
  //   Control+z / Control+y, Control+Shift+z undo / redo
  // Page keys move by the height of the last drawing.
  bool handle_key(const KeyEvent& key);

  bool undo();
  bool redo();

  // Draws the visible lines into `area` in `text_style`, the cursor cell in
  // `cursor_style`, scrolling (and remembering the scroll) so the cursor
  // stays in view.
  void render(Buffer& buf, const Rect& area, const Style& text_style, const Style& cursor_style);

 private:
  struct Snapshot {
    std::vector<std::string> lines;
    size_t row, col;
  };
  void remember();  // before an edit
  void clamp_col();
  size_t column_of(size_t row, size_t byte) const;
  size_t byte_at_column(size_t row, size_t column) const;

  std::vector<std::string> lines_;
  size_t row_ = 0;
  size_t col_ = 0;
  size_t wanted_column_ = 0;  // kept over vertical moves
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  size_t scroll_row_ = 0;
  size_t scroll_col_ = 0;
  uint16_t page_ = 1;
};

}  // namespace ombrel_cli::term
