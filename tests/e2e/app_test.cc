// `omb app` end to end: the built omb against a fake desktop app listening
// on a Unix socket, pointed at it by OMBREL_DESKTOP_ENDPOINT.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/git_repo.h"
#include "support/error_line.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"
#include "support/unix_socket_server.h"

namespace ombrel_cli::testing {
namespace {

// The UnixSocketServer stands in for the desktop app. Every run defaults to session "s1" and to
// the web address used to recognise pull request URLs.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    omb_.set_env("OMBREL_DESKTOP_ENDPOINT", app_.path().string());
    omb_.set_env("OMBREL_WEB_URL", "https://ombrel.test");
    omb_.set_env("OMBREL_SESSION_ID", "s1");
  }

  UnixSocketServer app_;
  OmbRunner omb_;
};

TEST_F(AppTest, AttachSendsTheReferencesAndPrintsTheSessionsList) {
  // The reply lists one ombrel and one github pull request. The output prints the first as
  // OWNER/NAME#NUMBER and the second as its github URL.
  app_.set_reply(UnixSocketReply::line(
      R"({"status":"ok","prs":[{"forge":"ombrel","owner":"acme","name":"api","number":12},)"
      R"({"forge":"github","owner":"octo","name":"kit","number":5}]})"));
  // Three reference forms are used. The bare 12 resolves against -R acme/api. "acme/w#3" names its
  // own repository. The URL sits under OMBREL_WEB_URL, and its trailing "/files" is ignored.
  OmbResult r = omb_.run({"app", "pr", "attach", "12", "acme/w#3", "https://ombrel.test/acme/web/pulls/9/files",
                          "-R", "acme/api"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "acme/api#12\nhttps://github.com/octo/kit/pull/5\n");
  EXPECT_EQ(r.stderr_bytes, "");
  ASSERT_EQ(app_.lines().size(), 1u);
  // One JSON line per command, with keys sorted. Every reference is tagged forge "ombrel", and
  // detach is false for attach.
  EXPECT_EQ(app_.lines()[0],
            R"({"cmd":"session_prs","detach":false,"prs":[)"
            R"({"forge":"ombrel","name":"api","number":12,"owner":"acme"},)"
            R"({"forge":"ombrel","name":"w","number":3,"owner":"acme"},)"
            R"({"forge":"ombrel","name":"web","number":9,"owner":"acme"}],"sessionId":"s1","v":6})");
}

TEST_F(AppTest, DetachAndListWithTheSessionOption) {
  app_.set_reply(UnixSocketReply::line(R"({"status":"ok"})"));
  // The --session value is sent exactly as given, surrounding spaces included. A reply without prs
  // prints the empty-list message.
  OmbResult r = omb_.run({"app", "pr", "detach", "north/tools#2", "--session", " s 2 "});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "No pull requests attached to this session.\n");

  app_.set_reply(UnixSocketReply::line(R"({"status":"ok","prs":[]})"));
  r = omb_.run({"app", "pr", "ls"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "No pull requests attached to this session.\n");

  // --json prints the reply as received, including the unknown "extra" member. The comparison
  // parses both sides, so key order does not matter.
  app_.set_reply(UnixSocketReply::line(R"({"prs":[{"owner":"a","name":"b","number":1}],"extra":true})"));
  r = omb_.run({"app", "pr", "list", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes),
            nlohmann::json::parse(R"({"prs":[{"owner":"a","name":"b","number":1}],"extra":true})"));

  const auto lines = app_.lines();
  // The three lines come from detach, ls and list, in that order; only the first two are checked.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            R"({"cmd":"session_prs","detach":true,"prs":[{"forge":"ombrel","name":"tools","number":2,"owner":"north"}],)"
            R"("sessionId":" s 2 ","v":6})");
  EXPECT_EQ(lines[1], R"({"cmd":"session_prs","detach":false,"prs":[],"sessionId":"s1","v":6})");
}

TEST_F(AppTest, OpenShowsThePanelATabOrAPullRequest) {
  app_.set_reply(UnixSocketReply::line(R"({"status":"ok"})"));
  // With no tab and no --pr, both tab and pr are sent as null.
  OmbResult r = omb_.run({"app", "open"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "Showing the panel in the Ombrel app (now, or when the reader opens this session).\n");

  r = omb_.run({"app", "open", "changes"});
  EXPECT_EQ(r.stdout_bytes, "Showing the changes tab in the Ombrel app (now, or when the reader opens this session).\n");

  // --pr 12 takes its repository from the checkout's origin remote, here a github one, so the pr
  // is tagged forge "github".
  GitRepo repo;
  repo.git({"remote", "add", "origin", "https://github.com/octo/kit.git"});
  r = omb_.run({"app", "open", "files", "--pr", "12"}, {.cwd = repo.path()});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "Showing pull request https://github.com/octo/kit/pull/12 in the Ombrel app (now, or when the reader "
            "opens this session).\n");

  const auto lines = app_.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"cmd":"open_panel","pr":null,"sessionId":"s1","tab":null,"v":6})");
  EXPECT_EQ(lines[1], R"({"cmd":"open_panel","pr":null,"sessionId":"s1","tab":"changes","v":6})");
  EXPECT_EQ(lines[2], R"({"cmd":"open_panel","pr":{"forge":"github","name":"kit","number":12,"owner":"octo"},)"
                      R"("sessionId":"s1","tab":"files","v":6})");
}

TEST_F(AppTest, TheAppRefuses) {
  // The app's message becomes the error line. Without a message, a fixed text is used instead.
  app_.set_reply(UnixSocketReply::line(R"({"status":"error","message":"session s1 is closed"})"));
  OmbResult r = omb_.run({"app", "pr", "list"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("session s1 is closed"));

  app_.set_reply(UnixSocketReply::line(R"({"status":"error"})"));
  r = omb_.run({"app", "open"});
  EXPECT_EQ(r.stderr_bytes, error_line("the Ombrel app refused the request"));
}

TEST_F(AppTest, AnAppThatNeverAnswers) {
  // The server sends no reply, so omb gives up and reports that no answer came in time.
  app_.set_reply(UnixSocketReply::silent());
  OmbResult r = omb_.run({"app", "pr", "list"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("could not reach the Ombrel app at " + app_.path().string() +
                                       " (no answer in time); is it running?"));
}

TEST_F(AppTest, AnAppThatIsNotRunning) {
  // The socket path lies in a new, empty directory, so connecting fails with "No such file or
  // directory".
  TempDir dir;
  const std::string missing = (dir.path() / "ombrel.sock").string();
  OmbResult r = omb_.run({"app", "pr", "list"}, {.env = {{"OMBREL_DESKTOP_ENDPOINT", missing}}});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("could not reach the Ombrel app at " + missing +
                                       " (No such file or directory (os error 2)); is it running?"));

  // Without the variable, the socket under the home directory.
  r = omb_.run({"app", "pr", "list"}, {.unset = {"OMBREL_DESKTOP_ENDPOINT"}});
  // With the variable unset, omb uses .ombrel/ombrel.sock under the runner's home, which does not
  // exist either.
  EXPECT_EQ(r.stderr_bytes, error_line("could not reach the Ombrel app at " + (omb_.home() / ".ombrel/ombrel.sock").string() +
                                       " (No such file or directory (os error 2)); is it running?"));
}

TEST_F(AppTest, ReferencesAreReadBeforeTheSession) {
  // Argument errors come first: "nope" is refused even though OMBREL_SESSION_ID is unset.
  OmbResult r = omb_.run({"app", "pr", "attach", "12", "nope", "3", "-R", "a/b"}, {.unset = {"OMBREL_SESSION_ID"}});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: \"nope\" is not a pull request; use a number, "
                                       "OWNER/NAME#NUMBER, or a pull request URL"));

  // A session id made only of spaces counts as no session, unlike the " s 2 " given to --session,
  // which was kept.
  r = omb_.run({"app", "pr", "attach", "12", "-R", "a/b"}, {.env = {{"OMBREL_SESSION_ID", "  "}}});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("no session to act on: run this inside a Ombrel session, or pass --session "
                                       "(it reads OMBREL_SESSION_ID)"));
  // Neither refused run reached the app.
  EXPECT_EQ(app_.connection_count(), 0u);
}

}  // namespace
}  // namespace ombrel_cli::testing
