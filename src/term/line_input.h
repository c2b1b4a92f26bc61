// A one-line text input: the text, a cursor inside it, and the usual
// editing keys.
#pragma once

#include <cstddef>
#include <string>

#include "term/event.h"

namespace ombrel_cli::term {

class LineInput {
 public:
  // The cursor starts after the text.
  explicit LineInput(std::string text = {});

  const std::string& text() const { return text_; }
  // Byte offset of the cursor in text(), always at a character boundary.
  size_t cursor() const { return cursor_; }
  // Columns of the text before the cursor.
  size_t cursor_column() const;
  void set_text(std::string text);

  // Applies one key; true when it was an editing key (and may have changed
  // the text or the cursor), false when the caller should handle it:
  //   a character without Control or Alt   inserted at the cursor
  //   Backspace / Delete                   the character before / after the cursor
  //   Left, Right / Home, End, Control+a, Control+e   move
  //   Control+w, Alt+Backspace             the word before the cursor
  //   Control+u / Control+k                everything before / after the cursor
  bool handle_key(const KeyEvent& key);

 private:
  std::string text_;
  size_t cursor_ = 0;
};

}  // namespace ombrel_cli::term
