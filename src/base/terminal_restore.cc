#include "base/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iterator>

namespace ombrel_cli {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Entry {
  int fd = -1;
  termios modes{};
  char undo[TerminalRestore::kMaxUndoBytes]{};
  size_t undo_size = 0;
};

// What a signal handler needs to put the terminal back. A handler can reach
// nothing else, which is why this is process-wide; it changes only while
// the ending signals are blocked.
struct Registry {
  Entry entries[TerminalRestore::kMaxNesting];
  int depth = 0;
  struct sigaction previous[std::size(kEndingSignals)]{};
  std::terminate_handler previous_terminate = nullptr;
};
Registry g_registry;

void write_bytes(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return;  // best effort: a signal handler cannot wait
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restore_all() {
  for (int i = g_registry.depth - 1; i >= 0; --i) {
    const Entry& e = g_registry.entries[i];
    write_bytes(e.fd, e.undo, e.undo_size);
    ::tcsetattr(e.fd, TCSANOW, &e.modes);
  }
}

void restore_then_pass_on(int signal_number, siginfo_t* info, void* context) {
  restore_all();
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != signal_number) continue;
    const struct sigaction& before = g_registry.previous[i];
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

[[noreturn]] void restore_then_terminate() {
  restore_all();
  std::terminate_handler before = g_registry.previous_terminate;
  if (before != nullptr) before();
  std::abort();
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

void restore_guarded_terminals() { restore_all(); }

TerminalRestore::TerminalRestore(int fd, const termios& saved_modes, std::string_view undo_bytes) {
  if (undo_bytes.size() > kMaxUndoBytes) return;
  SignalsBlocked blocked;
  if (g_registry.depth >= kMaxNesting) return;
  Entry& e = g_registry.entries[g_registry.depth];
  e.fd = fd;
  e.modes = saved_modes;
  // Copied as a range: no undo bytes is an empty view that may hold no
  // pointer at all, which memcpy must never see.
  std::copy(undo_bytes.begin(), undo_bytes.end(), e.undo);
  e.undo_size = undo_bytes.size();
  if (g_registry.depth == 0) {
    struct sigaction handler{};
    handler.sa_sigaction = restore_then_pass_on;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &handler, &g_registry.previous[i]);
    }
    g_registry.previous_terminate = std::set_terminate(restore_then_terminate);
  }
  slot_ = g_registry.depth++;
}

TerminalRestore::~TerminalRestore() {
  if (slot_ < 0) return;
  SignalsBlocked blocked;
  // Out-of-order ends drop the later entries too: they describe modes
  // that no longer apply.
  g_registry.depth = slot_;
  if (g_registry.depth == 0) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &g_registry.previous[i], nullptr);
    }
    std::set_terminate(g_registry.previous_terminate);
  }
}

bool TerminalRestore::restore_now() const {
  if (slot_ < 0) return false;
  const Entry& e = g_registry.entries[slot_];
  write_bytes(e.fd, e.undo, e.undo_size);
  return ::tcsetattr(e.fd, TCSANOW, &e.modes) == 0;
}

}  // namespace ombrel_cli
