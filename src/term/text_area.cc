/*
 * Implements the multi-line editor. lines_ always holds at least one line, and the cursor is a row
 * plus a byte offset into that row. wanted_column_ keeps a display column across vertical moves.
 * Every edit calls remember() first, so undo_ holds the state before the edit, and any new edit
 * empties redo_. handle_key sends keys to the motion and deletion helpers, which use the character
 * and word steps from text_edit. render recomputes the scroll on each call so that the cursor cell
 * stays inside the drawn area.
 */
#include "term/text_area.h"

#include <algorithm>

#include "base/utf8.h"
#include "term/graphemes.h"
#include "term/text_edit.h"

namespace ombrel_cli::term {
namespace {

// Number of snapshots kept for undo; past it, the oldest is dropped. Each snapshot copies all the
// lines, so memory grows with text length times this count.
constexpr size_t kUndoLimit = 500;

}  // namespace

TextArea::TextArea() : lines_{std::string()} {}

TextArea::TextArea(std::vector<std::string> lines) : lines_(std::move(lines)) {
  // Keeps the rule every other method relies on, that lines_[row_] is valid: an empty vector
  // becomes one empty line.
  if (lines_.empty()) lines_.emplace_back();
}

void TextArea::move_to_end() {
  row_ = lines_.size() - 1;
  col_ = lines_[row_].size();
  // Vertical moves after this aim for the display column of the end of the text, not its byte
  // offset.
  wanted_column_ = column_of(row_, col_);
}

void TextArea::remember() {
  undo_.push_back(Snapshot{lines_, row_, col_});
  // Erasing the front of the vector shifts every remaining snapshot, a linear cost paid once per
  // edit past the limit.
  if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  // A new edit makes the redo history meaningless, so it is cleared. undo and redo do not call
  // remember, so they keep it.
  redo_.clear();
}

bool TextArea::undo() {
  if (undo_.empty()) return false;
  // The present state goes on the redo stack before it is replaced, so redo can return to it.
  // wanted_column_ is not restored and keeps its value until the next horizontal move.
  redo_.push_back(Snapshot{lines_, row_, col_});
  Snapshot s = std::move(undo_.back());
  undo_.pop_back();
  lines_ = std::move(s.lines);
  row_ = s.row;
  col_ = s.col;
  return true;
}

bool TextArea::redo() {
  if (redo_.empty()) return false;
  undo_.push_back(Snapshot{lines_, row_, col_});
  Snapshot s = std::move(redo_.back());
  redo_.pop_back();
  lines_ = std::move(s.lines);
  row_ = s.row;
  col_ = s.col;
  return true;
}

size_t TextArea::column_of(size_t row, size_t byte) const {
  // Display width of the row's first `byte` bytes, as text_width measures it. For "héllo" and byte
  // 3, this is the width of "hé", because é takes two bytes.
  return text_width(std::string_view(lines_[row]).substr(0, byte));
}

size_t TextArea::byte_at_column(size_t row, size_t column) const {
  const std::string& line = lines_[row];
  size_t pos = 0, used = 0;
  // Walks whole graphemes and stops before one that would pass `column`, so a wide character
  // straddling the target leaves the cursor before it. A column past the end gives the line's
  // length: column 5 on "ab" gives 2.
  for (const Grapheme& g : graphemes(line)) {
    if (used + g.width > column) break;
    used += g.width;
    // Byte offset just after this grapheme, found from where its text sits inside the line's
    // storage.
    pos = static_cast<size_t>(g.text.data() + g.text.size() - line.data());
  }
  return pos;
}

void TextArea::clamp_col() { col_ = std::min(col_, lines_[row_].size()); }

void TextArea::insert_str(std::string_view text) {
  // One snapshot covers the whole insertion, so a pasted block with several line feeds undoes in a
  // single step.
  remember();
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    // The piece runs to the next line feed, or to the end of the text when there is none.
    const std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    lines_[row_].insert(col_, piece);
    col_ += piece.size();
    if (nl == std::string_view::npos) break;
    // At a line feed, the text after the cursor moves to a new line below and insertion continues
    // at its start. Inserting "x\ny" at byte 2 of "abcd" gives "abx" and "ycd", with the cursor on
    // the next row at byte 1.
    std::string rest = lines_[row_].substr(col_);
    lines_[row_].erase(col_);
    lines_.insert(lines_.begin() + static_cast<long>(row_) + 1, std::move(rest));
    ++row_;
    col_ = 0;
    start = nl + 1;
  }
  wanted_column_ = column_of(row_, col_);
}

void TextArea::insert_newline() { insert_str("\n"); }

void TextArea::delete_to_line_start() {
  // When there is nothing to delete, no undo snapshot is recorded.
  if (col_ == 0) return;
  remember();
  lines_[row_].erase(0, col_);
  col_ = 0;
  wanted_column_ = 0;
}

bool TextArea::handle_key(const KeyEvent& key) {
  // Releases are reported unhandled, so a release never edits or moves the cursor.
  if (key.kind == KeyKind::Release) return false;
  const bool control = key.modifiers & kControl;
  const bool alt = key.modifiers & kAlt;
  std::string& line = lines_[row_];
  // Every horizontal move resets the remembered column to the cursor's new place. The lambdas
  // return true so that each branch can return their result directly.
  const auto horizontal = [&](size_t new_col) {
    col_ = new_col;
    wanted_column_ = column_of(row_, col_);
    return true;
  };
  const auto delete_range = [&](size_t from, size_t to) {
    if (from == to) return true;
    remember();
    lines_[row_].erase(from, to - from);
    return horizontal(from);
  };
  // Vertical moves keep wanted_column_ and map it back to a byte offset in the new row, so passing
  // through a short line does not lose the column.
  const auto vertical = [&](size_t new_row) {
    row_ = new_row;
    col_ = byte_at_column(row_, wanted_column_);
    return true;
  };

  if (key.code == KeyCode::Char && !control && !alt) {
    // Control characters and DEL that arrive as plain characters are left to the caller.
    if (key.ch < 0x20 || key.ch == 0x7F) return false;
    std::string bytes;
    append_utf8(bytes, key.ch);
    insert_str(bytes);
    return true;
  }
  if (key.code == KeyCode::Char && control) {
    switch (key.ch) {
      case U'a': return horizontal(0);
      case U'e': return horizontal(line.size());
      case U'w': return delete_range(previous_word_start(line, col_), col_);
      case U'k': return delete_range(col_, line.size());
      // Control+z undoes, or redoes with Shift. The key counts as handled even when there is
      // nothing to undo or redo.
      case U'z': return (key.modifiers & kShift) ? (redo(), true) : (undo(), true);
      case U'Z': return redo(), true;
      case U'y': return redo(), true;
      default: return false;
    }
  }
  if (key.code == KeyCode::Char && alt) {
    switch (key.ch) {
      case U'b': return horizontal(previous_word_start(line, col_));
      case U'f': return horizontal(next_word_start(line, col_));
      case U'd': return delete_range(col_, next_word_start(line, col_));
      default: return false;
    }
  }
  switch (key.code) {
    case KeyCode::Enter:
      insert_newline();
      return true;
    case KeyCode::Tab:
      insert_str("    ");  // a soft tab: tab characters would not show
      return true;
    case KeyCode::Backspace:
      // With Control or Alt, Backspace deletes back to the previous word start.
      if (alt || control) return delete_range(previous_word_start(line, col_), col_);
      if (col_ > 0) return delete_range(previous_char(line, col_), col_);
      // Backspace at the very start of the text is swallowed without a snapshot.
      if (row_ == 0) return true;
      // At a line start, the line joins the one above. The cursor lands at the join point, which
      // is the old length of the line above.
      remember();
      col_ = lines_[row_ - 1].size();
      lines_[row_ - 1] += lines_[row_];
      lines_.erase(lines_.begin() + static_cast<long>(row_));
      --row_;
      wanted_column_ = column_of(row_, col_);
      return true;
    case KeyCode::Delete:
      if (control || alt) return delete_range(col_, next_word_start(line, col_));
      if (col_ < line.size()) return delete_range(col_, next_char(line, col_));
      // Delete at the end of the last line does nothing but still counts as handled.
      if (row_ + 1 == lines_.size()) return true;
      remember();
      // At the end of a line, the next line is appended to this one and the cursor stays where it
      // is.
      lines_[row_] += lines_[row_ + 1];
      lines_.erase(lines_.begin() + static_cast<long>(row_) + 1);
      return true;
    case KeyCode::Left:
      if (control || alt) return horizontal(previous_word_start(line, col_));
      if (col_ > 0) return horizontal(previous_char(line, col_));
      // Left at a line start wraps to the end of the line above; at the start of the text it does
      // nothing.
      if (row_ > 0) {
        --row_;
        return horizontal(lines_[row_].size());
      }
      return true;
    case KeyCode::Right:
      if (control || alt) return horizontal(next_word_start(line, col_));
      if (col_ < line.size()) return horizontal(next_char(line, col_));
      if (row_ + 1 < lines_.size()) {
        ++row_;
        return horizontal(0);
      }
      return true;
    case KeyCode::Up:
      return row_ > 0 ? vertical(row_ - 1) : true;
    case KeyCode::Down:
      return row_ + 1 < lines_.size() ? vertical(row_ + 1) : true;
    case KeyCode::PageUp:
      // page_ is the height of the last render, or 1 before any render. The move stops at the
      // first or last row.
      return vertical(row_ > page_ ? row_ - page_ : 0);
    case KeyCode::PageDown:
      return vertical(std::min(row_ + page_, lines_.size() - 1));
    case KeyCode::Home:
      // Control+Home goes to the start of the whole text; plain Home goes to the start of the row.
      if (control) {
        row_ = 0;
        return horizontal(0);
      }
      return horizontal(0);
    case KeyCode::End:
      if (control) {
        move_to_end();
        return true;
      }
      return horizontal(line.size());
    default:
      return false;
  }
}

void TextArea::render(Buffer& buf, const Rect& area, const Style& text_style, const Style& cursor_style) {
  if (area.empty()) return;
  // page_ is saved for the page keys. The vertical scroll moves only as far as needed: with a
  // height of 2 and the cursor on row 2, scroll_row_ becomes 1.
  clamp_col();
  page_ = area.height;
  if (row_ < scroll_row_) scroll_row_ = row_;
  if (row_ >= scroll_row_ + area.height) scroll_row_ = row_ - area.height + 1;
  const size_t cursor_column = column_of(row_, col_);
  if (cursor_column < scroll_col_) scroll_col_ = cursor_column;
  // Horizontal scroll is in display columns, and the cursor may sit one cell past the last
  // character. With width 4 and the cursor at column 5 of "three", scroll_col_ becomes 2.
  if (cursor_column >= scroll_col_ + area.width) scroll_col_ = cursor_column - area.width + 1;
  buf.set_style(area, text_style);
  for (size_t i = 0; i < area.height && scroll_row_ + i < lines_.size(); ++i) {
    const size_t r = scroll_row_ + i;
    const uint16_t y = static_cast<uint16_t>(area.y + i);
    size_t column = 0;
    for (const Grapheme& g : graphemes(lines_[r])) {
      const size_t start = column;
      column += g.width;
      // Clusters left of the scroll are skipped. Drawing stops at the first cluster that would end
      // past the right edge, so a wide character cut by the edge is not drawn.
      if (start < scroll_col_) continue;
      if (column - scroll_col_ > area.width) break;
      buf.set_string(static_cast<uint16_t>(area.x + (start - scroll_col_)), y, g.text, text_style);
    }
  }
  const uint16_t cx = static_cast<uint16_t>(area.x + (cursor_column - scroll_col_));
  const uint16_t cy = static_cast<uint16_t>(area.y + (row_ - scroll_row_));
  // The cursor cell is restyled in place, so its character stays visible; past the end of a line
  // the cell is blank.
  buf.set_style(Rect{cx, cy, 1, 1}, text_style.patched(cursor_style));
}

}  // namespace ombrel_cli::term
