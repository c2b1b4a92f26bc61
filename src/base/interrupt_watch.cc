/*
 * SIGINT becomes a byte in a non-blocking pipe: install publishes the write end to the handler
 * through an atomic before installing the handler, and the destructor puts back the saved action.
 * interrupted and wait_for_input poll the read end, and clear drains it.
 */
#include "base/interrupt_watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ombrel_cli {

namespace {

// Where the SIGINT handler reports; a signal handler can reach nothing else.
std::atomic<int> interrupt_write_fd{-1};

extern "C" void on_interrupt(int) {
  // errno is kept because the handler's write may change it under the interrupted code.
  const int saved = errno;
  const int fd = interrupt_write_fd.load();
  // A full pipe makes this write fail rather than block; a byte already waiting still reports the
  // interrupt.
  if (fd >= 0) (void)!::write(fd, "i", 1);
  errno = saved;
}

}  // namespace

std::expected<std::unique_ptr<InterruptWatch>, IoError> InterruptWatch::install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(IoError::last_os_error());
  auto watch = std::unique_ptr<InterruptWatch>(new InterruptWatch(UniqueFd(fds[0]), UniqueFd(fds[1])));
  interrupt_write_fd.store(watch->write_.get());
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, &watch->previous_) != 0) {
    interrupt_write_fd.store(-1);
    return std::unexpected(IoError::last_os_error());
  }
  watch->installed_ = true;
  return watch;
}

InterruptWatch::~InterruptWatch() {
  if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  interrupt_write_fd.store(-1);
}

bool InterruptWatch::interrupted() const {
  pollfd fd{read_.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

void InterruptWatch::clear() const {
  char bytes[64];
  while (::read(read_.get(), bytes, sizeof bytes) > 0) {
  }
}

WaitOutcome wait_for_input(const InterruptWatch& watch, int other_fd,
                           std::optional<std::chrono::steady_clock::time_point> deadline) {
  using Clock = std::chrono::steady_clock;
  while (true) {
    int timeout = -1;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) return WaitOutcome::TimedOut;
      // Rounded up: 0.4 ms left gives a timeout of 1, not 0, which would spin without waiting.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
    }
    pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {other_fd, POLLIN, 0}};
    const int ready = ::poll(fds, other_fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return WaitOutcome::Ready;
    // A zero count is an expired timeout, checked against the deadline on the next turn; EINTR
    // also goes round.
    if (ready <= 0) continue;
    if (fds[0].revents != 0) return WaitOutcome::Interrupted;
    if (other_fd >= 0 && fds[1].revents != 0) return WaitOutcome::Ready;
  }
}

}  // namespace ombrel_cli
