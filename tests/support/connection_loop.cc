/*
 * Accepts connections and runs a thread for each, with one eventfd as the stop signal. Every wait
 * polls that eventfd, plus a socket when one is given, so a single write to it in stop() wakes the
 * accept thread and every waiting handler at once. The mutex guards the stopping flag, the set of
 * open descriptors and the list of connection threads. stop() shuts those descriptors down while
 * holding it, so blocked sends and receives return, then joins the accept thread before taking the
 * connection threads to join.
 */
#include "support/connection_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ombrel_cli::testing {

namespace {

enum class Woken { kReadable, kStopping, kTimeout };

// Waits for `fd` (none when negative) to become readable, the wake
// descriptor to fire or `timeout_ms` (as for poll) to pass; stopping wins
// when both are ready.

Woken wait_for(int fd, int wake_fd, int timeout_ms) {
  while (true) {
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    const int n = ::poll(fds, count, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // The eventfd is never read here, so once written it stays readable and every later wait also
    // reports stopping; a poll error is reported as stopping too, so callers end rather than spin.
    if (n < 0 || fds[0].revents != 0) return Woken::kStopping;
    if (n == 0) return Woken::kTimeout;
    return Woken::kReadable;
  }
}

}  // namespace

ConnectionLoop::ConnectionLoop(int listen_fd, Handler handler)
    : listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)),
      handler_(std::move(handler)),
      accept_thread_([this] { accept_connections(); }) {}

ConnectionLoop::~ConnectionLoop() { stop(); }

void ConnectionLoop::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept thread is joined first, so it no longer touches listen_fd_ or the thread list when
  // they are taken and closed below.
  accept_thread_.join();
  {
    std::lock_guard lock(mu_);
    threads.swap(connection_threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

bool ConnectionLoop::wait_readable(int fd) const {
  return wait_for(fd, wake_fd_, -1) == Woken::kReadable;
}

bool ConnectionLoop::sleep_for(std::chrono::milliseconds duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (wait_for(-1, wake_fd_, static_cast<int>(left.count())) == Woken::kStopping) return false;
  }
}

void ConnectionLoop::accept_connections() {
  while (wait_readable(listen_fd_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop waits again.
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // Checked under the lock stop() takes, so a connection accepted while stopping is closed
    // instead of getting a thread that would miss the shutdown.
    if (stopping_) {
      ::close(fd);
      break;
    }
    open_fds_.insert(fd);
    connection_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void ConnectionLoop::serve(int fd) {
  handler_(fd, *this);
  std::lock_guard lock(mu_);
  // Erasing and closing under the lock keep stop() from shutting down a descriptor number after it
  // has been closed here and possibly reused.
  open_fds_.erase(fd);
  ::close(fd);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a gone peer into an error instead of a SIGPIPE; a partial send
    // shortens the view and the loop sends the rest.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace ombrel_cli::testing
