/*
 * Puts a terminal into raw mode through termios and keeps its saved modes in a TerminalRestore
 * member, which writes the undo bytes and puts those modes back on disable() or when the object
 * goes. enable() reads the modes, builds the object, then changes them, so the guard already holds
 * the saved modes once raw mode is on. Beside it sit checks of the raw state and the window size,
 * and a loop that writes a whole buffer.
 */
#include "term/raw_mode.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace ombrel_cli::term {

RawMode::RawMode(int fd, const termios& saved, std::string_view undo_bytes, int out_fd)
    : fd_(fd), restore_(fd, saved, undo_bytes, out_fd) {}

std::expected<std::unique_ptr<RawMode>, IoError> RawMode::enable(int fd, std::string_view undo_bytes, int out_fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return std::unexpected(IoError::last_os_error());
  // Built before the modes change, so the guard holding `saved` already exists by the time raw
  // mode is set.
  std::unique_ptr<RawMode> mode(new RawMode(fd, saved, undo_bytes, out_fd));
  termios raw = saved;
  ::cfmakeraw(&raw);  // also clears IXON (flow control) and ISIG
  // One byte is enough for a read to return, and there is no timer: reads block until a key comes.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    const IoError error = IoError::last_os_error();
    // The modes never changed, so the destructor must not run the restore: with `on_` false its
    // disable() does nothing.
    mode->on_ = false;
    return std::unexpected(error);
  }
  return mode;
}

RawMode::~RawMode() { (void)disable(); }

std::expected<void, IoError> RawMode::write_mode(std::string_view bytes, std::string_view undo_bytes) {
  return restore_.write_mode(bytes, undo_bytes);
}

std::expected<void, IoError> RawMode::disable() {
  if (!on_) return {};
  // Cleared before restoring, so a restore that fails is not tried again by later calls or the
  // destructor.
  on_ = false;
  return restore_.restore_now();
}

bool is_raw(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return false;
  // Both canonical input and echo must be off; when the modes cannot be read, as on a
  // non-terminal, the answer is false.
  return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

std::optional<ResizeEvent> terminal_size(int fd) {
  winsize size{};
  // A reported width or height of zero counts as unknown, like a failed query.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return ResizeEvent{size.ws_col, size.ws_row};
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a write of zero bytes is reported rather than looping
    // forever.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0) return std::unexpected(IoError::custom("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace ombrel_cli::term
