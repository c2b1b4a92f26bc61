// Typing a secret at a terminal without showing it.
//
//   {
//     EchoSuppressed hidden(STDIN_FILENO);
//     ... read the line ...
//   }                                  // echo is back
#pragma once

#include <optional>

#include "base/terminal_restore.h"

namespace ombrel_cli {

// Switches off the echo of the terminal on `fd` for its lifetime; does
// nothing when `fd` is not a terminal (piped input reads as before). Line
// editing and the interrupt keys keep working. The saved modes come back
// when the object goes, and also when the process is ended meanwhile by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT: the handler restores the terminal and
// then does what was set for that signal before (ending the process when
// that was the default); see TerminalRestore.
class EchoSuppressed {
 public:
  explicit EchoSuppressed(int fd);
  ~EchoSuppressed();
  EchoSuppressed(const EchoSuppressed&) = delete;
  EchoSuppressed& operator=(const EchoSuppressed&) = delete;

  // True when echo was switched off (the descriptor is a terminal).
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::optional<TerminalRestore> restore_;
};

}  // namespace ombrel_cli
