#include "base/terminal_echo.h"

#include <unistd.h>

namespace ombrel_cli {

EchoSuppressed::EchoSuppressed(int fd) {
  termios modes{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &modes) != 0) return;
  restore_.emplace(fd, modes);
  termios hidden = modes;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // TCSANOW keeps what was typed ahead (a key pasted before the prompt).
  active_ = ::tcsetattr(fd, TCSANOW, &hidden) == 0;
  if (!active_) restore_.reset();
}

EchoSuppressed::~EchoSuppressed() {
  if (active_) restore_->restore_now();
}

}  // namespace ombrel_cli
