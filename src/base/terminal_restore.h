// Putting a terminal back when the process ends while its modes are changed.
//
// A TerminalRestore records a terminal's modes (as saved before a change) and
// the bytes that undo what was written to it (leaving the alternate screen,
// switching mouse reports off, popping keyboard flags, ...). It is the one
// writer of those bytes: they are written once, by whichever way out comes
// first. While it is alive, SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// std::terminate first write those bytes and restore the modes, then do what
// was set before: the previous handler runs, or the signal's default action
// ends the process (a signal that was ignored before changes nothing). The
// owner restores the terminal itself on its ordinary way out (restore_now)
// and then lets the object go; a signal after that writes nothing again.
//
// Several may be alive at once (an echo-less prompt inside a raw-mode
// screen); they must end in the reverse order of their making. A signal
// restores all of them, innermost first, so the terminal ends in the modes it
// had before the outermost.
//
//   termios saved; tcgetattr(fd, &saved);
//   TerminalRestore guard(fd, saved, "\x1b[?1049l");
//   ... change the modes, write "\x1b[?1049h" ...
//   guard.write_mode("\x1b[>1u", "\x1b[<1u\x1b[?1049l");
//   guard.restore_now();   // on the ordinary way out
#pragma once

#include <termios.h>

#include <expected>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// Restores every terminal a live TerminalRestore guards and that was not
// restored yet, innermost first, as a signal would: for a process that ends
// at once without unwinding. Async-signal-safe; takes no lock and no heap.
void restore_guarded_terminals();

class TerminalRestore {
 public:
  // At most this many may be alive at once, and `undo_bytes` may be at most
  // kMaxUndoBytes long; beyond either the object guards nothing (armed()
  // is false).
  static constexpr int kMaxNesting = 4;
  static constexpr size_t kMaxUndoBytes = 96;

  // `fd` is the terminal whose modes are saved; the undo bytes go to
  // `undo_fd`, where the sequences that set the modes were written (`fd`
  // itself when negative).
  TerminalRestore(int fd, const termios& saved_modes, std::string_view undo_bytes = {}, int undo_fd = -1);
  // Stops guarding; restores nothing (call restore_now first).
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Writes `bytes` (a sequence that sets a mode) to the undo descriptor and,
  // once all of them are written, makes `undo_bytes` (at most
  // kMaxUndoBytes) the bytes that undo everything set so far. A signal sees
  // both or neither, so it undoes exactly what was set. Fails with the
  // write's error (the undo bytes stay as they were), or when the guard is
  // not armed or was restored already.
  std::expected<void, IoError> write_mode(std::string_view bytes, std::string_view undo_bytes);

  // Writes the undo bytes and restores the saved modes now, unless a signal
  // or restore_guarded_terminals did first (then there is nothing to do).
  // Fails with the error of the write or of setting the modes, or when the
  // guard is not armed.
  std::expected<void, IoError> restore_now() const;

  bool armed() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace ombrel_cli
