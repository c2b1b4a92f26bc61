// The terminal line a transient drawing (a spinner) is drawing on, known
// without a lock: a process that ends in a hurry (memory run out, an
// exception nothing caught) clears it before its error line, which would
// otherwise be written over the drawing and leave its tail behind.
//
//   DrawnLine line(STDOUT_FILENO);   // while frames go to that line
//   ... draw, redraw ...
//   // anywhere, on any thread, without heap or lock:
//   clear_drawn_line();
#pragma once

#include <string_view>

namespace ombrel_cli {

// Carriage return, then erase the whole line.
inline constexpr std::string_view kClearLine = "\r\x1b[2K";

// Marks `fd`'s current line as drawn on while it lives. One line is marked
// at a time: a later mark takes the place of an earlier one, and an
// object's end unmarks only its own.
class DrawnLine {
 public:
  explicit DrawnLine(int fd);
  ~DrawnLine();
  DrawnLine(const DrawnLine&) = delete;
  DrawnLine& operator=(const DrawnLine&) = delete;

 private:
  int fd_;
};

// Clears the marked line (kClearLine) and unmarks it; nothing when no line
// is marked. Async-signal-safe: one atomic exchange and one write.
void clear_drawn_line() noexcept;

}  // namespace ombrel_cli
