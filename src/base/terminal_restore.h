// Putting a terminal back when the process ends while its modes are changed.
//
// A TerminalRestore records a terminal's modes (as saved before a change) and
// the bytes that undo what was written to it (leaving the alternate screen,
// switching mouse reports off, ...). While it is alive, SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and std::terminate first write those bytes and restore the
// modes, then do what was set before: the previous handler runs, or the
// signal's default action ends the process. The owner restores the terminal
// itself on its ordinary way out (restore_now) and then lets the object go.
//
// Several may be alive at once (an echo-less prompt inside a raw-mode
// screen); they must end in the reverse order of their making. A signal
// restores all of them, innermost first, so the terminal ends in the modes it
// had before the outermost.
//
//   termios saved; tcgetattr(fd, &saved);
//   TerminalRestore guard(fd, saved, "\x1b[?1049l");
//   ... change the modes, write "\x1b[?1049h" ...
//   guard.restore_now();   // on the ordinary way out
#pragma once

#include <termios.h>

#include <string_view>

namespace ombrel_cli {

// Restores every terminal a live TerminalRestore guards, innermost first, as
// a signal would: for a process that ends at once without unwinding.
// Async-signal-safe.
void restore_guarded_terminals();

class TerminalRestore {
 public:
  // At most this many may be alive at once, and `undo_bytes` may be at most
  // kMaxUndoBytes long; beyond either the object guards nothing (armed()
  // is false).
  static constexpr int kMaxNesting = 4;
  static constexpr size_t kMaxUndoBytes = 96;

  TerminalRestore(int fd, const termios& saved_modes, std::string_view undo_bytes = {});
  // Stops guarding; restores nothing (call restore_now first).
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Writes the undo bytes and restores the saved modes now. True when the
  // modes were set back (the bytes are written on a best-effort basis).
  bool restore_now() const;

  bool armed() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace ombrel_cli
