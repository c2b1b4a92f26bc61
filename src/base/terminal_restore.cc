#include "base/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>

namespace ombrel_cli {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Who may write an entry's undo bytes. Whoever moves it from Armed to Busy
// (the owner's restore_now, a signal handler on any thread, the allocation
// failure handler) does, and no one else: that is what keeps the undo bytes
// from being written twice.
enum EntryState : int {
  kArmed,     // the modes are set; the undo bytes are due
  kBusy,      // someone is restoring the terminal, or changing the undo bytes
  kRestored,  // done; nothing is due
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler must never wait for a lock");

struct Entry {
  int fd = -1;
  int undo_fd = -1;
  termios modes{};
  char undo[TerminalRestore::kMaxUndoBytes]{};
  size_t undo_size = 0;
  std::atomic<int> state{kRestored};
};

// What a signal handler needs to put the terminal back. A handler can reach
// nothing else, which is why this is process-wide; it changes only while
// the ending signals are blocked.
struct Registry {
  Entry entries[TerminalRestore::kMaxNesting];
  std::atomic<int> depth{0};
  struct sigaction previous[std::size(kEndingSignals)]{};
  std::terminate_handler previous_terminate = nullptr;
};
Registry g_registry;

// Holds the ending signals off this thread, so that a handler never runs
// in the middle of a change of the registry or of a restore that this
// thread began (it would wait for itself).
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Returns 0 when all of the bytes were written, else the error number.
int write_bytes(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

bool claim(Entry& e) {
  int armed = kArmed;
  return e.state.compare_exchange_strong(armed, kBusy, std::memory_order_acquire);
}

// Another thread is restoring or changing the entry; the process must not
// end before it is done, or the terminal would be left half restored.
void wait_while_busy(const Entry& e) {
  while (e.state.load(std::memory_order_acquire) == kBusy) {
  }
}

struct Outcome {
  int write_error = 0;
  int modes_error = 0;
};

// Writes the undo bytes and sets the saved modes back; the entry must be
// claimed. Async-signal-safe: only write and tcsetattr.
Outcome put_back(Entry& e) {
  Outcome out;
  out.write_error = write_bytes(e.undo_fd, e.undo, e.undo_size);
  if (::tcsetattr(e.fd, TCSANOW, &e.modes) != 0) out.modes_error = errno;
  e.state.store(kRestored, std::memory_order_release);
  return out;
}

void restore_all() {
  SignalsBlocked blocked;
  for (int i = g_registry.depth.load(std::memory_order_acquire) - 1; i >= 0; --i) {
    Entry& e = g_registry.entries[i];
    if (claim(e)) {
      (void)put_back(e);
    } else {
      wait_while_busy(e);
    }
  }
}

void restore_then_pass_on(int signal_number, siginfo_t* info, void* context) {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != signal_number) continue;
    const struct sigaction& before = g_registry.previous[i];
    // A signal that was ignored ends nothing, so nothing is put back: the
    // terminal's owner goes on with its modes.
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
    restore_all();
    if (before.sa_flags & SA_SIGINFO) {
      if (before.sa_sigaction != nullptr) before.sa_sigaction(signal_number, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      ::signal(signal_number, SIG_DFL);
      ::raise(signal_number);  // delivered as soon as this handler returns
    } else if (before.sa_handler != nullptr) {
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

}  // namespace

void restore_guarded_terminals() { restore_all(); }

TerminalRestore::TerminalRestore(int fd, const termios& saved_modes, std::string_view undo_bytes, int undo_fd) {
  if (undo_bytes.size() > kMaxUndoBytes) return;
  SignalsBlocked blocked;
  const int depth = g_registry.depth.load(std::memory_order_relaxed);
  if (depth >= kMaxNesting) return;
  Entry& e = g_registry.entries[depth];
  e.fd = fd;
  e.undo_fd = undo_fd < 0 ? fd : undo_fd;
  e.modes = saved_modes;
  // Copied as a range: no undo bytes is an empty view that may hold no
  // pointer at all, which memcpy must never see.
  std::copy(undo_bytes.begin(), undo_bytes.end(), e.undo);
  e.undo_size = undo_bytes.size();
  e.state.store(kArmed, std::memory_order_release);
  if (depth == 0) {
    struct sigaction handler{};
    handler.sa_sigaction = restore_then_pass_on;
    handler.sa_flags = SA_SIGINFO;
    // One ending signal at a time on a thread: a second one inside the
    // handler would wait for the restore the first one began.
    sigemptyset(&handler.sa_mask);
    for (int s : kEndingSignals) sigaddset(&handler.sa_mask, s);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &handler, &g_registry.previous[i]);
    }
    g_registry.previous_terminate = std::set_terminate(restore_then_terminate);
  }
  slot_ = depth;
  g_registry.depth.store(depth + 1, std::memory_order_release);
}

TerminalRestore::~TerminalRestore() {
  if (slot_ < 0) return;
  SignalsBlocked blocked;
  Entry& e = g_registry.entries[slot_];
  // Nothing is due any more; a restore that another thread began is let
  // finish before the slot can be taken again.
  if (int armed = kArmed; !e.state.compare_exchange_strong(armed, kRestored)) wait_while_busy(e);
  // Out-of-order ends drop the later entries too: they describe modes
  // that no longer apply.
  g_registry.depth.store(slot_, std::memory_order_release);
  if (slot_ == 0) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &g_registry.previous[i], nullptr);
    }
    std::set_terminate(g_registry.previous_terminate);
  }
}

std::expected<void, IoError> TerminalRestore::write_mode(std::string_view bytes, std::string_view undo_bytes) {
  if (slot_ < 0) return std::unexpected(IoError::custom("the terminal's modes are not guarded"));
  if (undo_bytes.size() > kMaxUndoBytes) return std::unexpected(IoError::custom("too many bytes to undo a mode"));
  SignalsBlocked blocked;
  Entry& e = g_registry.entries[slot_];
  if (!claim(e)) return std::unexpected(IoError::custom("the terminal was restored already"));
  if (const int error = write_bytes(e.undo_fd, bytes.data(), bytes.size()); error != 0) {
    e.state.store(kArmed, std::memory_order_release);
    return std::unexpected(IoError::from_os(error));
  }
  std::copy(undo_bytes.begin(), undo_bytes.end(), e.undo);
  e.undo_size = undo_bytes.size();
  e.state.store(kArmed, std::memory_order_release);
  return {};
}

std::expected<void, IoError> TerminalRestore::restore_now() const {
  if (slot_ < 0) return std::unexpected(IoError::custom("the terminal's modes are not guarded"));
  SignalsBlocked blocked;
  Entry& e = g_registry.entries[slot_];
  if (!claim(e)) {
    wait_while_busy(e);
    return {};
  }
  const Outcome out = put_back(e);
  if (out.write_error != 0) return std::unexpected(IoError::from_os(out.write_error));
  if (out.modes_error != 0) return std::unexpected(IoError::from_os(out.modes_error));
  return {};
}

}  // namespace ombrel_cli
