#include "base/terminal_echo.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

namespace ombrel_cli {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back. A handler can reach
// nothing else, which is why this is process-wide; it is written only while
// the signals are blocked (on the way in) or after the handlers are gone
// (on the way out).
struct SavedTerminal {
  int fd = -1;
  termios modes{};
  struct sigaction previous[std::size(kEndingSignals)]{};
};
SavedTerminal g_saved;

void restore_then_pass_on(int signal_number, siginfo_t* info, void* context) {
  if (g_saved.fd >= 0) ::tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != signal_number) continue;
    const struct sigaction& before = g_saved.previous[i];
    if (before.sa_flags & SA_SIGINFO) {
      if (before.sa_sigaction != nullptr) before.sa_sigaction(signal_number, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      ::signal(signal_number, SIG_DFL);
      ::raise(signal_number);  // delivered as soon as this handler returns
    } else if (before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
      before.sa_handler(signal_number);
    }
  }
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

EchoSuppressed::EchoSuppressed(int fd) {
  termios modes{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &modes) != 0) return;

  const sigset_t set = ending_signals();
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &set, &old_mask);
  g_saved.fd = fd;
  g_saved.modes = modes;
  struct sigaction handler{};
  handler.sa_sigaction = restore_then_pass_on;
  handler.sa_flags = SA_SIGINFO;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &handler, &g_saved.previous[i]);
  }
  termios hidden = modes;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // TCSANOW keeps what was typed ahead (a key pasted before the prompt).
  active_ = ::tcsetattr(fd, TCSANOW, &hidden) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (!active_) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &g_saved.previous[i], nullptr);
    }
    g_saved.fd = -1;
  }
}

EchoSuppressed::~EchoSuppressed() {
  if (!active_) return;
  const sigset_t set = ending_signals();
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &set, &old_mask);
  ::tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &g_saved.previous[i], nullptr);
  }
  g_saved.fd = -1;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace ombrel_cli
