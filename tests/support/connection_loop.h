// The serving machinery under the local test servers (HTTP, Unix socket):
// accepts connections on a listening socket in a background thread and
// serves each in a thread of its own, until stopped. Stopping wakes every
// handler blocked in wait_readable() or sleep_for() and shuts down every
// open connection, so no fixture outlives its test.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrel_cli::testing {

class ConnectionLoop {
 public:
  // Serves one accepted connection, given the loop for wait_readable() and
  // sleep_for(); the loop closes the descriptor after.
  using Handler = std::function<void(int fd, const ConnectionLoop& loop)>;

  // Takes over the listening socket `listen_fd` and starts accepting.
  ConnectionLoop(int listen_fd, Handler handler);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Stops accepting, wakes and shuts down every connection and joins every
  // thread. Called by the destructor; safe to call twice.
  void stop();

  // For handlers: waits until `fd` has data (or its peer has gone). False
  // when the loop is stopping.
  bool wait_readable(int fd) const;
  // For handlers: sleeps for `duration` unless the loop stops first (false).
  bool sleep_for(std::chrono::milliseconds duration) const;

 private:
  void accept_connections();
  void serve(int fd);

  int listen_fd_;
  int wake_fd_;  // an eventfd, readable once stopping
  Handler handler_;
  std::mutex mu_;
  bool stopping_ = false;         // guarded by mu_
  std::set<int> open_fds_;        // guarded by mu_
  std::vector<std::thread> connection_threads_;  // guarded by mu_
  std::thread accept_thread_;
};

// Sends all of `bytes` (never raising SIGPIPE); false when the peer is gone.
bool send_all(int fd, std::string_view bytes);

}  // namespace ombrel_cli::testing
