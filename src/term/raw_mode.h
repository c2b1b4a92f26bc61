// Raw mode of a terminal, and its size.
//
// In raw mode every byte typed arrives at once, unechoed and untranslated:
// Enter is CR, Control+C, Control+Z and Control+\ arrive as keys instead of
// signals, and flow control is off so Control+S and Control+Q arrive too.
// Output is not translated either: a line feed moves down without
// returning to column 0, so write "\r\n".
#pragma once

#include <termios.h>

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "base/io_error.h"
#include "base/terminal_restore.h"
#include "term/event.h"

namespace ombrel_cli::term {

class RawMode {
 public:
  // Switches the terminal on `fd` to raw mode. The modes it had come back
  // when the object goes, and on every way out of the process meanwhile
  // (SIGINT, SIGTERM, SIGHUP, SIGQUIT, std::terminate, a failed
  // allocation), after `undo_bytes` are written to `out_fd` (`fd` when
  // negative): for example the sequences that leave the alternate screen.
  // Those bytes are written once, by whichever way out comes first. Fails
  // when `fd` is not a terminal or its modes cannot be set.
  static std::expected<std::unique_ptr<RawMode>, IoError> enable(int fd, std::string_view undo_bytes = {},
                                                                  int out_fd = -1);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Writes `bytes`, a sequence that sets a mode, to the output descriptor,
  // and then makes `undo_bytes` what undoes all the modes set, as one step
  // that no signal comes between (see TerminalRestore::write_mode). Fails
  // with the write's error, the undo bytes unchanged.
  std::expected<void, IoError> write_mode(std::string_view bytes, std::string_view undo_bytes);

  // Writes the undo bytes, unless a signal did already, and puts the saved
  // modes back now; later calls do nothing. Fails when the bytes cannot be
  // written or the modes cannot be set.
  std::expected<void, IoError> disable();

  int fd() const { return fd_; }

 private:
  RawMode(int fd, const termios& saved, std::string_view undo_bytes, int out_fd);

  int fd_;
  bool on_ = true;
  TerminalRestore restore_;
};

// True when the terminal on `fd` reads bytes one by one without echo (raw
// mode set here or by someone else).
bool is_raw(int fd);

// The terminal's size in cells; none when `fd` is no terminal or reports
// zero.
std::optional<ResizeEvent> terminal_size(int fd);

// Writes all of `bytes` to `fd`, going on after interruptions.
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

}  // namespace ombrel_cli::term
