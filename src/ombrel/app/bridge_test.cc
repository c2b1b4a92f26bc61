/*
 * Tests the bridge against real Unix sockets in temporary directories. `UnixSocketServer` plays an
 * app that answers with lines, stays silent or hangs up, while `RawApp` writes exact bytes with no
 * line feed added, to reach the edges of the read. The tests cover request framing, reply
 * selection, each transport failure's wording, reply parsing, and how `endpoint` and `session_id`
 * read their inputs, with `ScopedEnv` setting variables for the length of a scope.
 */
#include "ombrel/app/bridge.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scoped_env_for_test.h"
#include "support/temp_dir.h"
#include "support/unix_socket_server.h"

namespace ombrel_cli::ombrel::app {
namespace {

using testing::TempDir;
using testing::UnixSocketReply;
using testing::UnixSocketServer;

// A short limit for the tests that wait it out; the command's own three
// seconds are covered end to end.
constexpr std::chrono::milliseconds kShortLimit{300};

// EXPECT_FALSE records a failure but does not stop the test, so an unexpected success yields an
// empty string and the following EXPECT_EQ shows the mismatch.
std::string error_of(const CliResult<nlohmann::json>& result) {
  EXPECT_FALSE(result.has_value());
  return result ? std::string() : result.error().message();
}

// A listening socket that answers its one connection with raw bytes (no
// line feed added) after reading the request line, then closes.
class RawApp {
 public:
  // Binds and listens before the test connects, so the connect finds a listener; the thread
  // accepts exactly once, so each RawApp must be connected to once or the destructor's join waits
  // forever.
  explicit RawApp(std::string bytes) : path_((dir_.path() / "raw.sock").string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, leaving its zero-initialised last byte as the
    // terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this, bytes = std::move(bytes)] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char c = 0;
      // Reads the request to its line feed first, so the reply only comes after the whole request
      // has been sent.
      while (::read(client, &c, 1) == 1 && c != '\n') {
      }
      EXPECT_EQ(::write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(client);
    });
  }
  // Joins before closing, because the thread still uses `fd_` in accept.
  ~RawApp() {
    thread_.join();
    ::close(fd_);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
};

// The members go in out of order and with their own "v": 1; the line received shows them sorted,
// "v" replaced by 6, and the space in "s 1" kept.
TEST(AppBridgeTest, SendsOneCompactLineWithTheProtocolVersion) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::line(R"({"status":"ok","prs":[]})"));
  auto reply = send_to(app.path().string(),
                       {{"sessionId", "s 1"}, {"cmd", "session_prs"}, {"prs", nlohmann::json::array()},
                        {"detach", false}, {"v", 1}});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, nlohmann::json::parse(R"({"status":"ok","prs":[]})"));
  ASSERT_TRUE(app.wait_for_lines(1));
  EXPECT_EQ(app.lines()[0], R"({"cmd":"session_prs","detach":false,"prs":[],"sessionId":"s 1","v":6})");
}

// The white space around the first JSON value is trimmed away; the second line is never parsed.
TEST(AppBridgeTest, OnlyTheFirstLineIsTheReply) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::line("  {\"a\": 1}  \n{\"b\": 2}"));
  auto reply = send_to(app.path().string(), {{"cmd", "open_panel"}});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, nlohmann::json({{"a", 1}}));
}

// RawApp closes after writing without a feed, so the read ends at end of stream and that text is
// the reply.
TEST(AppBridgeTest, AReplyWithoutLineFeedEndsWithTheStream) {
  RawApp app(R"({"prs":[{"number":3}]})");
  auto reply = send_to(app.path(), {{"cmd", "session_prs"}});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ((*reply)["prs"][0]["number"], 3);
}

// Four transport failures, each wrapped in "could not reach": no socket file, a socket file with
// no listener, a listener that never answers, and a reply holding a byte that is never valid
// UTF-8.
TEST(AppBridgeTest, FailuresOfTheExchange) {
  TempDir dir;
  const std::string missing = (dir.path() / "none.sock").string();
  EXPECT_EQ(error_of(send_to(missing, {{"cmd", "x"}})),
            "could not reach the Ombrel app at " + missing +
                " (No such file or directory (os error 2)); is it running?");

  // A socket file nobody listens on.
  const std::string stale = (dir.path() / "stale.sock").string();
  {
    // Binding and then closing leaves the socket file on disk with nothing listening, which gives
    // ECONNREFUSED.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_EQ(error_of(send_to(stale, {{"cmd", "x"}})),
            "could not reach the Ombrel app at " + stale + " (Connection refused (os error 111)); is it running?");

  UnixSocketServer silent;
  silent.set_reply(UnixSocketReply::silent());
  // The short limit keeps this wait to 300 ms instead of the default three seconds.
  EXPECT_EQ(error_of(send_to(silent.path().string(), {{"cmd", "x"}}, kShortLimit)),
            "could not reach the Ombrel app at " + silent.path().string() + " (no answer in time); is it running?");

  RawApp not_text("{\"a\":\"\xff\"}\n");
  EXPECT_EQ(error_of(send_to(not_text.path(), {{"cmd", "x"}})),
            "could not reach the Ombrel app at " + not_text.path() +
                " (stream did not contain valid UTF-8); is it running?");
}

// The process surviving the test shows MSG_NOSIGNAL did its job; which of EPIPE or ECONNRESET the
// send sees depends on timing, so both are accepted.
TEST(AppBridgeTest, AnAppThatHangsUpWithoutReadingIsAnErrorNotASignal) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::close_at_once());
  // Far more than a socket buffer holds, so the write meets the closed end.
  nlohmann::json request = {{"cmd", "x"}, {"pad", std::string(8 << 20, 'p')}};
  const std::string error = error_of(send_to(app.path().string(), std::move(request)));
  const bool broken = error.find("(Broken pipe (os error 32))") != std::string::npos ||
                      error.find("(Connection reset by peer (os error 104))") != std::string::npos;
  EXPECT_TRUE(broken) << error;
}

// A close with no bytes is a successful exchange of an empty line, so the error comes from
// `read_reply`, not from the transport.
TEST(AppBridgeTest, AnAppThatClosesWithoutAnsweringGaveNoAnswer) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::close());
  EXPECT_EQ(error_of(send_to(app.path().string(), {{"cmd", "x"}})), "the Ombrel app gave no answer");
}

// Only the cases with an error text must fail; the rest must parse as replies, including a
// capitalised "Error", arrays and bare numbers.
TEST(AppBridgeTest, ReadReply) {
  const struct {
    std::string_view line;
    std::optional<std::string_view> error;
  } cases[] = {
      {"{\"status\":\"ok\"}\n", std::nullopt},
      {"{\"status\":\"Error\",\"message\":\"m\"}", std::nullopt},
      {"[1,2]", std::nullopt},
      {"7", std::nullopt},
      {"{\"status\":\"error\",\"message\":\"session s1 is gone\"}", "session s1 is gone"},
      {"{\"status\":\"error\",\"message\":\"\"}", ""},
      {"{\"status\":\"error\",\"message\":5}", "the Ombrel app refused the request"},
      {"{\"status\":\"error\"}", "the Ombrel app refused the request"},
      {"", "the Ombrel app gave no answer"},
      {" \n", "the Ombrel app gave no answer"},
      {"{} x", "the Ombrel app gave no answer"},
      {"not json", "the Ombrel app gave no answer"},
  };
  for (const auto& c : cases) {
    auto reply = read_reply(c.line);
    if (c.error) {
      ASSERT_FALSE(reply) << c.line;
      EXPECT_EQ(reply.error().kind(), OmbrelCliError::Kind::CommandError);
      EXPECT_EQ(reply.error().message(), *c.error) << c.line;
    } else {
      EXPECT_TRUE(reply) << c.line;
    }
  }
}

// A relative value is used as it stands; an empty, unset or non-UTF-8 value falls back to HOME,
// and a bad byte in HOME becomes U+FFFD.
TEST(AppBridgeTest, EndpointFromTheVariableElseUnderHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv set(kEndpointEnv, "rel/app.sock");
    EXPECT_EQ(endpoint(), "rel/app.sock");
  }
  for (const char* value : {"", static_cast<const char*>(nullptr), "bad\xff"}) {
    ScopedEnv set(kEndpointEnv, value);
    EXPECT_EQ(endpoint(), "/home/someone/.ombrel/ombrel.sock");
  }
  ScopedEnv unset(kEndpointEnv, nullptr);
  ScopedEnv odd_home("HOME", "/home/x\xff");
  EXPECT_EQ(endpoint(), "/home/x\uFFFD/.ombrel/ombrel.sock");
}

// The blank cases include U+3000, which `is_blank` counts as white space.
TEST(AppBridgeTest, SessionIdIsTakenAsTypedWhenNotBlank) {
  EXPECT_EQ(session_id(std::string(" s1 ")).value(), " s1 ");
  for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>(" \t\u3000")}) {
    auto id = session_id(blank);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind(), OmbrelCliError::Kind::CommandError);
    EXPECT_EQ(id.error().message(),
              "no session to act on: run this inside a Ombrel session, or pass --session (it reads "
              "OMBREL_SESSION_ID)");
  }
}

}  // namespace
}  // namespace ombrel_cli::ombrel::app
