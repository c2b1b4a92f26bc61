// A fake of a local app that talks one JSON object per line over a
// Unix-domain stream socket. Each connection: the server reads one line (up
// to '\n'), records it, then does what the script says for that connection.
//
//   UnixSocketServer app;                        // socket in its own temp dir
//   app.set_reply(UnixSocketReply::line(R"({"status":"ok"})"));
//   runner.set_env("OMBREL_DESKTOP_ENDPOINT", app.path().string());
//   ... run omb ...
//   ASSERT_TRUE(app.wait_for_lines(1));
//   EXPECT_EQ(app.lines()[0], R"({"v":6,...})");
//
// The reply for a connection is the oldest queued one (queue_reply), else
// the standing one (set_reply), which starts as close(). All methods are
// safe from any thread; the destructor stops the server and removes the
// socket file.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ombrel_cli::testing {

struct UnixSocketReply {
  enum class Kind {
    kLine,          // send `text` and a '\n' (unless it ends in one), then close
    kSilent,        // answer nothing and keep the connection open until the
                    // client closes it or the server stops
    kClose,         // close without answering, after reading the line
    kCloseAtOnce,   // close as soon as the connection is accepted, unread
  };
  Kind kind = Kind::kClose;
  std::string text{};

  static UnixSocketReply line(std::string text) { return {Kind::kLine, std::move(text)}; }
  static UnixSocketReply silent() { return {Kind::kSilent, {}}; }
  static UnixSocketReply close() { return {Kind::kClose, {}}; }
  static UnixSocketReply close_at_once() { return {Kind::kCloseAtOnce, {}}; }
};

class UnixSocketServer {
 public:
  // Listens at `socket_path` (which must not exist yet). Throws
  // std::runtime_error when it cannot.
  explicit UnixSocketServer(std::filesystem::path socket_path);
  // Listens at "app.sock" in a fresh temp directory of its own.
  UnixSocketServer();
  ~UnixSocketServer();
  UnixSocketServer(const UnixSocketServer&) = delete;
  UnixSocketServer& operator=(const UnixSocketServer&) = delete;

  const std::filesystem::path& path() const;

  void set_reply(UnixSocketReply reply);
  void queue_reply(UnixSocketReply reply);

  // The line of every connection so far, without its '\n'. A client that
  // closed before sending '\n' is recorded with what it did send (when it
  // sent anything). Connections closed at once record nothing.
  std::vector<std::string> lines() const;
  // Connections accepted so far.
  std::size_t connection_count() const;
  // Waits until at least `count` lines are recorded; false on timeout.
  bool wait_for_lines(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void listen_at(std::filesystem::path socket_path);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel_cli::testing
