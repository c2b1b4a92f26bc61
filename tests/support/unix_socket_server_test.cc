/*
 * Exercises the fake socket server end to end through a small raw-socket client. Each test scripts
 * replies with set_reply or queue_reply, connects one or more Clients, and then checks two things:
 * what the client reads back and which lines the server recorded. A Client connects in its
 * constructor and closes in its destructor. Putting a Client in its own scope therefore ends its
 * connection, and the unfinished-line test depends on that.
 */
#include "support/unix_socket_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

// One client connection to the socket.
class Client {
 public:
  // A failed connect is reported as a non-fatal test failure, so the test goes on and fails on
  // later expectations. The path is cut to fit sun_path, keeping the last byte for the zero
  // terminator that the value-initialised addr already holds.
  explicit Client(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "connect failed";
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // MSG_NOSIGNAL makes a send to a peer that has already closed return an error instead of raising
  // SIGPIPE in the test process. The result is ignored.
  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (waiting at most 10 s for each part).
  std::string read_to_end() {
    std::string out;
    char buf[1024];
    // poll returns 0 after 10 s with nothing to read, which ends the loop. recv returning 0 means
    // the server closed, so a close-only reply reads as "".
    while (::poll(std::array{pollfd{fd_, POLLIN, 0}}.data(), 1, 10000) > 0) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether anything (data or the end) arrives within `ms`.
  bool hears_anything_within(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // The end of the stream counts too, because poll reports POLLIN when the peer closes. So false
    // means the server neither wrote nor closed.
    return ::poll(&p, 1, ms) > 0;
  }

 private:
  int fd_;
};

TEST(UnixSocketServer, RecordsTheLineAndAnswersWithTheScriptedOne) {
  UnixSocketServer app;
  EXPECT_EQ(app.path().filename(), "app.sock");
  app.set_reply(UnixSocketReply::line(R"({"status":"ok"})"));
  Client client(app.path());
  client.send("{\"v\":6}\n");
  EXPECT_EQ(client.read_to_end(), "{\"status\":\"ok\"}\n");
  EXPECT_EQ(app.lines(), std::vector<std::string>{"{\"v\":6}"});
}

TEST(UnixSocketServer, QueuedRepliesGoFirstThenTheStandingOne) {
  UnixSocketServer app;
  app.queue_reply(UnixSocketReply::line("one\n"));
  app.queue_reply(UnixSocketReply::close());
  app.set_reply(UnixSocketReply::line("always"));
  // The two queued replies serve the first two connections in order, and the standing reply serves
  // the rest. line("one\n") gets no second '\n', while line("always") gets one.
  const char* expected[] = {"one\n", "", "always\n", "always\n"};
  for (const char* answer : expected) {
    Client client(app.path());
    client.send("req\n");
    EXPECT_EQ(client.read_to_end(), answer);
  }
  EXPECT_EQ(app.lines().size(), 4u);
}

TEST(UnixSocketServer, SilentReplyKeepsTheConnectionOpen) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::silent());
  Client client(app.path());
  client.send("{\"a\":1}\n");
  // Waiting for the recorded line first ensures the server has read the request and chosen its
  // reply before the silence is measured.
  ASSERT_TRUE(app.wait_for_lines(1));
  EXPECT_FALSE(client.hears_anything_within(100));
}

TEST(UnixSocketServer, ClosingAtOnceReadsNothing) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::close_at_once());
  Client client(app.path());
  EXPECT_EQ(client.read_to_end(), "");
  // The connection is counted even though no line is read from it.
  EXPECT_EQ(app.connection_count(), 1u);
  EXPECT_TRUE(app.lines().empty());
}

TEST(UnixSocketServer, UnfinishedLineIsRecordedAsSent) {
  UnixSocketServer app;
  {
    // Leaving this scope closes the client, and that is the only thing that ends the server's read
    // here without a '\n'.
    Client client(app.path());
    client.send("no newline");
  }
  ASSERT_TRUE(app.wait_for_lines(1));
  EXPECT_EQ(app.lines()[0], "no newline");
}

TEST(UnixSocketServer, ListensAtAGivenPathAndRemovesItAfter) {
  TempDir dir;
  const auto path = dir / "given.sock";
  {
    UnixSocketServer app(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    // No client connects, so the short wait runs out and returns false.
    EXPECT_FALSE(app.wait_for_lines(1, std::chrono::milliseconds(10)));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace ombrel_cli::testing
