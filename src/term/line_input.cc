/*
 * Edits a single-line buffer by key events, keeping the cursor as a byte offset into the UTF-8
 * text. Moves and deletions step by whole characters or words through the text_edit helpers, so
 * the cursor stays on a character boundary.
 */
#include "term/line_input.h"

#include "base/utf8.h"
#include "term/graphemes.h"
#include "term/text_edit.h"

namespace ombrel_cli::term {

LineInput::LineInput(std::string text) : text_(std::move(text)), cursor_(text_.size()) {}

void LineInput::set_text(std::string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
}

size_t LineInput::cursor_column() const { return text_width(std::string_view(text_).substr(0, cursor_)); }

bool LineInput::handle_key(const KeyEvent& key) {
  // Releases are ignored, so a key reported both pressed and released acts only once.
  if (key.kind == KeyKind::Release) return false;
  const bool control = key.modifiers & kControl;
  const bool alt = key.modifiers & kAlt;
  if (key.code == KeyCode::Char && !control && !alt) {
    // C0 controls and DEL are never inserted; they go back to the caller.
    if (key.ch < 0x20 || key.ch == 0x7F) return false;
    std::string bytes;
    append_utf8(bytes, key.ch);
    text_.insert(cursor_, bytes);
    // The cursor advances by the encoded byte count, which is 2 for é.
    cursor_ += bytes.size();
    return true;
  }
  // This is checked before the switch, because the switch's Backspace case accepts any modifiers
  // and would delete only one character.
  if (key.code == KeyCode::Backspace && alt) {
    const size_t start = previous_word_start(text_, cursor_);
    text_.erase(start, cursor_ - start);
    cursor_ = start;
    return true;
  }
  switch (key.code) {
    case KeyCode::Backspace: {
      const size_t start = previous_char(text_, cursor_);
      text_.erase(start, cursor_ - start);
      cursor_ = start;
      return true;
    }
    case KeyCode::Delete:
      text_.erase(cursor_, next_char(text_, cursor_) - cursor_);
      return true;
    case KeyCode::Left:
      cursor_ = control || alt ? previous_word_start(text_, cursor_) : previous_char(text_, cursor_);
      return true;
    case KeyCode::Right:
      cursor_ = control || alt ? next_word_start(text_, cursor_) : next_char(text_, cursor_);
      return true;
    case KeyCode::Home:
      cursor_ = 0;
      return true;
    case KeyCode::End:
      cursor_ = text_.size();
      return true;
    default:
      break;
  }
  // Reached only for Char keys with Control; any other Control letter falls through to false.
  if (key.code == KeyCode::Char && control && !alt) {
    switch (key.ch) {
      case U'a': cursor_ = 0; return true;
      case U'e': cursor_ = text_.size(); return true;
      case U'u': text_.erase(0, cursor_); cursor_ = 0; return true;
      case U'k': text_.erase(cursor_); return true;
      case U'w': {
        const size_t start = previous_word_start(text_, cursor_);
        text_.erase(start, cursor_ - start);
        cursor_ = start;
        return true;
      }
      default: break;
    }
  }
  return false;
}

}  // namespace ombrel_cli::term
