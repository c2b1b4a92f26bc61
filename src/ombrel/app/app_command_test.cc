/*
 * Tests attach_created_pr against a local Unix-socket server playing the app, with the endpoint
 * and session set through scoped environment variables. Helpers capture what the function writes
 * to standard error, either into a file or through a pseudo-terminal, so the warning text and its
 * handling of control characters can be checked.
 */
#include "ombrel/app/app_command.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/scoped_env_for_test.h"
#include "ombrel/app/bridge.h"
#include "support/temp_dir.h"
#include "support/unix_socket_server.h"

namespace ombrel_cli::ombrel::app {
namespace {

using testing::TempDir;
using testing::UnixSocketReply;
using testing::UnixSocketServer;

// Runs `body` with standard error going to a file; gives what was written.
template <typename Body>
std::string stderr_of(Body body) {
  TempDir dir;
  const std::string file = (dir.path() / "stderr").string();
  // Flushing before the swap keeps earlier buffered output out of the file; flushing after the
  // body pushes the warning out before standard error is restored.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(target, STDERR_FILENO);
  ::close(target);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return testing::read_file(file);
}

// The same with standard error on a pseudo-terminal in raw mode.
template <typename Body>
std::string terminal_stderr_of(Body body) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(terminal, 0);
  // Raw mode turns off output processing, so a newline reaches the master side as written instead
  // of as a carriage return and newline.
  termios mode{};
  ::tcgetattr(terminal, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(terminal, TCSANOW, &mode);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(terminal, STDERR_FILENO);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(terminal);
  std::string out;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(master);
  return out;
}

// The number is nested under "pullRequest", so it is found only by searching the whole answer.
const nlohmann::json kCreated = {{"pullRequest", {{"number", 5}, {"title", "t"}}}};

TEST(AttachCreatedPrTest, TellsTheAppAboutTheNewPullRequest) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::line(R"({"status":"ok"})"));
  ScopedEnv endpoint(kEndpointEnv, app.path().c_str());
  ScopedEnv session(kSessionEnv, "  ");  // sent as it is, spaces and all
  EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", kCreated); }), "");
  ASSERT_EQ(app.lines().size(), 1u);
  // Keys come out sorted because nlohmann::json keeps object members in a sorted map by default.
  EXPECT_EQ(app.lines()[0],
            R"({"cmd":"session_prs","prs":[{"forge":"ombrel","name":"n","number":5,"owner":"o"}],"sessionId":"  ","v":6})");
}

TEST(AttachCreatedPrTest, NothingWithoutSessionOrNumber) {
  UnixSocketServer app;
  ScopedEnv endpoint(kEndpointEnv, app.path().c_str());
  {
    ScopedEnv session(kSessionEnv, nullptr);
    EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", kCreated); }), "");
  }
  {
    ScopedEnv session(kSessionEnv, "");
    EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", kCreated); }), "");
  }
  ScopedEnv session(kSessionEnv, "s1");
  // A number given as a string does not count, so even with a session set nothing is sent.
  EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", nlohmann::json{{"number", "5"}}); }), "");
  // None of the three calls opened a connection to the app.
  EXPECT_EQ(app.connection_count(), 0u);
}

TEST(AttachCreatedPrTest, AFailedExchangeIsOnlyAWarning) {
  TempDir dir;
  // The socket path names no file, so connecting fails and that error becomes the warning.
  const std::string missing = (dir.path() / "app.sock").string();
  ScopedEnv endpoint(kEndpointEnv, missing.c_str());
  ScopedEnv session(kSessionEnv, "s1");
  EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", kCreated); }),
            "warning: could not attach the pull request to this session: could not reach the Ombrel app at " + missing +
                " (No such file or directory (os error 2)); is it running?\n");
}

// The app's refusal text is shown, not obeyed, when the warning goes to a
// terminal; to a file it is written as it came.
TEST(AttachCreatedPrTest, TheWarningShowsControlCharactersOnATerminal) {
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::line(R"({"status":"error","message":"no\u001b]0;x\u0007 \u009b2J"})"));
  ScopedEnv endpoint(kEndpointEnv, app.path().c_str());
  ScopedEnv session(kSessionEnv, "s1");
  // On a terminal the escape and bell characters show as visible symbols and the C1 character as
  // text; written to a file the same message arrives unchanged.
  EXPECT_EQ(terminal_stderr_of([] { attach_created_pr("o", "n", kCreated); }),
            "warning: could not attach the pull request to this session: no\u241b]0;x\u2407 \\x9b2J\n");
  EXPECT_EQ(stderr_of([] { attach_created_pr("o", "n", kCreated); }),
            "warning: could not attach the pull request to this session: no\x1b]0;x\x07 \u009b2J\n");
}

}  // namespace
}  // namespace ombrel_cli::ombrel::app
