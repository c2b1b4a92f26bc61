/*
 * A Unix socket server for tests: each connection takes the next queued reply, else the standing
 * one, reads one line from the client, records it, then answers as that reply says. All shared
 * state sits in Impl under one mutex, and a ConnectionLoop calls serve for each accepted
 * connection; wait_for_lines lets a test block until enough lines have been recorded. The loop is
 * stopped before the rest of Impl and before the socket file is removed, so no connection can
 * touch freed state.
 */
#include "support/unix_socket_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "support/connection_loop.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {

namespace fs = std::filesystem;

struct UnixSocketServer::Impl {
  std::optional<TempDir> own_dir;
  fs::path path;
  mutable std::mutex mu;
  mutable std::condition_variable recorded;
  UnixSocketReply standing;             // guarded by mu
  std::deque<UnixSocketReply> queue;    // guarded by mu
  std::vector<std::string> lines;       // guarded by mu
  std::size_t connections = 0;         // guarded by mu
  // Members are destroyed in reverse order, so the loop, being last, goes first.
  std::unique_ptr<ConnectionLoop> loop;  // last: stops before the rest goes

  UnixSocketReply next_reply() {
    std::lock_guard lock(mu);
    // Every connection is counted, including those that close at once.
    ++connections;
    // Queued replies are used once each in arrival order; the standing reply applies when the
    // queue is empty.
    if (queue.empty()) return standing;
    UnixSocketReply r = std::move(queue.front());
    queue.pop_front();
    return r;
  }

  void record(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
    // Wakes wait_for_lines, which rechecks the count under the lock.
    recorded.notify_all();
  }

  void serve(int fd, const ConnectionLoop& loop) {
    const UnixSocketReply reply = next_reply();
    // kCloseAtOnce returns before reading anything, so nothing is recorded for that connection.
    if (reply.kind == UnixSocketReply::Kind::kCloseAtOnce) return;
    std::string line;
    bool complete = false;
    char buf[4096];
    while (!complete && loop.wait_readable(fd)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
      const std::size_t nl = line.find('\n');
      if (nl != std::string::npos) {
        // Only the text before the first newline is kept; bytes after it are discarded.
        line.resize(nl);
        complete = true;
      }
    }
    if (!complete) {
      // A client that hangs up before a newline still has its partial line recorded, but gets no
      // reply.
      if (!line.empty()) record(std::move(line));
      return;
    }
    record(std::move(line));
    switch (reply.kind) {
      case UnixSocketReply::Kind::kLine: {
        std::string text = reply.text;
        // Reply text gets a trailing newline if it lacks one, so the client can read one whole
        // line.
        if (!text.ends_with('\n')) text += '\n';
        send_all(fd, text);
        return;
      }
      case UnixSocketReply::Kind::kSilent:
        // Holds the connection until the client hangs up or the server stops.
        while (loop.wait_readable(fd)) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n == 0 || (n < 0 && errno != EINTR)) return;
        }
        return;
      case UnixSocketReply::Kind::kClose:
      case UnixSocketReply::Kind::kCloseAtOnce:
        return;
    }
  }
};

UnixSocketServer::UnixSocketServer(fs::path socket_path) : impl_(std::make_unique<Impl>()) {
  listen_at(std::move(socket_path));
}

UnixSocketServer::UnixSocketServer() : impl_(std::make_unique<Impl>()) {
  // A short directory name: socket paths are limited to about a hundred bytes.
  impl_->own_dir.emplace("omb-app-");
  listen_at(impl_->own_dir->path() / "app.sock");
}

void UnixSocketServer::listen_at(fs::path socket_path) {
  impl_->path = std::move(socket_path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string native = impl_->path.string();
  // sun_path must also hold the terminating NUL, so a path as long as the field is refused.
  if (native.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + native);
  // The copy includes the terminating NUL.
  std::memcpy(addr.sun_path, native.c_str(), native.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    // errno is saved before close, which may change it.
    const int saved = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen at " + native + ": " + std::strerror(saved));
  }
  impl_->loop = std::make_unique<ConnectionLoop>(
      fd, [impl = impl_.get()](int conn, const ConnectionLoop& loop) { impl->serve(conn, loop); });
}

UnixSocketServer::~UnixSocketServer() {
  // Stopping the loop first means no connection is still being served when the socket file is
  // removed.
  impl_->loop.reset();
  std::error_code ec;
  // Removal errors are ignored, for example a file that a test has already deleted.
  fs::remove(impl_->path, ec);
}

const fs::path& UnixSocketServer::path() const { return impl_->path; }

void UnixSocketServer::set_reply(UnixSocketReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->standing = std::move(reply);
}

void UnixSocketServer::queue_reply(UnixSocketReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->queue.push_back(std::move(reply));
}

std::vector<std::string> UnixSocketServer::lines() const {
  std::lock_guard lock(impl_->mu);
  return impl_->lines;
}

std::size_t UnixSocketServer::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

bool UnixSocketServer::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // The predicate guards against spurious wakeups; false means fewer than count lines arrived
  // before the timeout.
  return impl_->recorded.wait_for(lock, timeout, [&] { return impl_->lines.size() >= count; });
}

}  // namespace ombrel_cli::testing
