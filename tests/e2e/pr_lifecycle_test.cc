// `omb pr` end to end on branch feat of a real repository: create (with the
// desktop-app attach), list, view in human form, review with inline
// comments, merge. The platform is the local test server; the desktop app a
// Unix-socket fake.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/unix_socket_server.h"

namespace ombrel_cli::testing {
namespace {

// Every path here hangs off this prefix; the repository part matches the owner and name that the
// origin remote set up in the constructor resolves to.
constexpr const char* kPulls = "/v1/repositories/acme/widgets/pulls";

// Each test gets its own server, omb environment and git repository, so answers, recorded requests
// and branch state never carry over from one test to the next.
class PrLifecycleTest : public ::testing::Test {
 protected:
  // The origin URL exists only so omb can derive acme/widgets from it; the .invalid host is never
  // fetched. The repository ends on branch feat, which points at the same commit as main, so `pr
  // create` without --head finds "feat" as its head.
  PrLifecycleTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    repo_.write("README.md", "widgets\n");
    repo_.commit_all("first");
    repo_.git({"remote", "add", "origin", "https://platform.invalid/acme/widgets.git"});
    repo_.branch("feat");
    repo_.checkout("feat");
  }

  // Prepends "pr" and runs inside the repository unless the caller chose a directory, so commands
  // without -R take owner and repository from the origin remote.
  OmbResult pr(std::vector<std::string> args, OmbRunOptions options = {}) {
    args.insert(args.begin(), "pr");
    if (!options.cwd) options.cwd = repo_.path();
    return omb_.run(args, options);
  }

  HttpServer server_;
  OmbRunner omb_;
  GitRepo repo_;
};

// The answer's URL says /pull/12 while the expected output says /pulls/12, so this also pins that
// rewrite of the link in what omb prints.
TEST_F(PrLifecycleTest, CreateTakesTheHeadFromGitAndAttachesToTheSession) {
  server_.answer("POST", kPulls, HttpResponse::json(R"({"pullRequest": {"number": 12, "url": "https://w/acme/widgets/pull/12"}})", 201));
  UnixSocketServer app;
  app.set_reply(UnixSocketReply::line(R"({"status": "ok"})"));
  OmbRunOptions options;
  options.env = {{"OMBREL_SESSION_ID", "s1"}, {"OMBREL_DESKTOP_ENDPOINT", app.path().string()}};
  OmbResult r = pr({"create", "--title", "T", "--base", "main", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stderr_bytes, "");
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"pullRequest\": {\n    \"number\": 12,\n    \"url\": \"https://w/acme/widgets/pulls/12\"\n  }\n}\n");

  // Exactly one request: the session attach goes to the Unix socket, not to the HTTP server.
  ASSERT_EQ(server_.request_count(), 1u);
  const HttpRequest sent = server_.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, kPulls);
  // Keys come out sorted, lists default to empty and a missing --body is null; the head is the
  // checked-out branch, since no --head was given.
  EXPECT_EQ(sent.body,
            R"({"assignees":[],"base":"main","body":null,"draft":false,"head":"feat","labels":[],"reviewers":[],"title":"T"})");
  // The attach names the forge, owner and repository parsed from the origin remote together with
  // the number from the create answer.
  ASSERT_TRUE(app.wait_for_lines(1));
  EXPECT_EQ(app.lines()[0],
            R"({"cmd":"session_prs","prs":[{"forge":"ombrel","name":"widgets","number":12,"owner":"acme"}],"sessionId":"s1","v":6})");
}

// The socket path is a file that does not exist, so connecting fails with ENOENT; the failure only
// warns, and the exit code and the JSON on stdout are those of a plain create.
TEST_F(PrLifecycleTest, CreateWithTheAppDownWarnsAndSucceeds) {
  server_.answer("POST", kPulls, HttpResponse::json(R"({"number": 12})", 201));
  const std::string socket = (omb_.home() / "none.sock").string();
  OmbRunOptions options;
  options.env = {{"OMBREL_SESSION_ID", "s1"}, {"OMBREL_DESKTOP_ENDPOINT", socket}};
  // Uses the `new` spelling and sets every field: --head overrides the git branch, labels keep
  // their given order (b before a), and an empty --body is sent as "" rather than null.
  OmbResult r = pr({"new", "--title", "T", "--base", "main", "--head", "other", "--draft", "--label", "b",
                    "--label", "a", "--reviewer", "ana", "--body", "", "--json"},
                   options);
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.stdout_bytes, "{\n  \"number\": 12\n}\n");
  EXPECT_EQ(r.stderr_bytes, "warning: could not attach the pull request to this session: could not reach the Ombrel app at " +
                                socket + " (No such file or directory (os error 2)); is it running?\n");
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"assignees":[],"base":"main","body":"","draft":true,"head":"other","labels":["b","a"],"reviewers":["ana"],"title":"T"})");
}

// Checking out a commit hash detaches HEAD, so there is no branch to use as the head and omb stops
// before any request.
TEST_F(PrLifecycleTest, CreateOnADetachedCheckoutSendsNothing) {
  repo_.checkout(repo_.head());
  OmbResult r = pr({"create", "--title", "T", "--base", "main"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "current branch could not be determined\n");
  EXPECT_EQ(server_.request_count(), 0u);
}

// Filtering by author happens after the answer arrives: the query carries no author, item 2 is
// dropped because "Ana" differs in case, item 3 matches through a plain string author, and "total"
// stays 3 as the server sent it.
TEST_F(PrLifecycleTest, ListKeepsTheAuthorsItemsAndTheAnswersOtherMembers) {
  server_.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"total": 3, "items": [
      {"number": 1, "author": {"login": "ana"}},
      {"number": 2, "author": {"login": "Ana"}},
      {"number": 3, "author": "ana", "user": {"username": "ana"}}]})"));
  OmbResult r = pr({"list", "--author", "ana", "--limit", "5", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // --limit 5 becomes per_page=5, and state=open is the default.
  EXPECT_EQ(server_.requests().at(0).target, "/v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=5");
  EXPECT_EQ(r.stdout_bytes, R"({
  "items": [
    {
      "author": {
        "login": "ana"
      },
      "number": 1
    },
    {
      "author": "ana",
      "number": 3,
      "user": {
        "username": "ana"
      }
    }
  ],
  "total": 3
}
)");
}

// Human view makes four requests in a fixed order: detail, status, runs and automations. Runs are
// matched on the repository id from detail and on the pull number, and "12" as a string counts as
// a match while 13 does not; automation a1 is shown by its name.
TEST_F(PrLifecycleTest, ViewShowsChecksAutomationRunsAndTheBody) {
  server_.answer("GET", std::string(kPulls) + "/12", HttpResponse::json(R"({"detail": {
      "number": 12, "title": "Fix login", "state": "open", "body": "  Fixes the **login** form.\n",
      "repository": {"id": 7}}})"));
  server_.answer("GET", std::string(kPulls) + "/12/status", HttpResponse::json(R"({"checkRuns": [
      {"name": "build", "conclusion": "success", "required": true}]})"));
  server_.answer("GET", "/v1/ai/runs", HttpResponse::json(R"({"runs": [
      {"repositoryId": 7, "triggerTargetNumber": "12", "triggerTargetKind": "pull", "automationId": "a1", "status": "running"},
      {"repositoryId": 7, "triggerTargetNumber": 13, "triggerTargetKind": "pull", "automationId": "a2"}]})"));
  server_.answer("GET", "/v1/automations", HttpResponse::json(R"({"items": [{"id": "a1", "name": "Reviewer"}]})"));
  OmbResult r = pr({"view", "12"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  const std::string& out = r.stdout_bytes;
  EXPECT_NE(out.find("Fix login"), std::string::npos) << out;
  EXPECT_NE(out.find("build"), std::string::npos) << out;
  EXPECT_NE(out.find("CI"), std::string::npos) << out;
  EXPECT_NE(out.find("Reviewer"), std::string::npos) << out;
  EXPECT_NE(out.find("Automation"), std::string::npos) << out;
  // The body is printed after a heading with its leading spaces trimmed.
  EXPECT_TRUE(out.ends_with("\n## Body\n\nFixes the **login** form.\n")) << out;
  std::vector<std::string> targets;
  for (const HttpRequest& request : server_.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{std::string(kPulls) + "/12", std::string(kPulls) + "/12/status",
                                               "/v1/ai/runs?limit=100", "/v1/automations"}));
}

// A body of only whitespace gets the placeholder text. A 500 from the runs endpoint does not fail
// the view, unlike a failing status request in the next test.
TEST_F(PrLifecycleTest, ViewWithoutABodySaysSo) {
  server_.answer("GET", std::string(kPulls) + "/12", HttpResponse::json(R"({"number": 12, "body": " \n", "repositoryId": 7})"));
  server_.answer("GET", std::string(kPulls) + "/12/status", HttpResponse::json("{}"));
  server_.answer("GET", "/v1/ai/runs", HttpResponse::text("down", 500));
  OmbResult r = pr({"view", "12"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_TRUE(r.stdout_bytes.ends_with("\n## Body\n\n_No description provided._\n")) << r.stdout_bytes;
}

// Nothing reaches stdout, so a partial view is never printed before the error.
TEST_F(PrLifecycleTest, ViewFailsAsAWholeWhenTheStatusFails) {
  server_.answer("GET", std::string(kPulls) + "/12", HttpResponse::json(R"({"number": 12})"));
  server_.answer("GET", std::string(kPulls) + "/12/status", HttpResponse::text("", 502));
  OmbResult r = pr({"view", "12"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + "GET " + kPulls + "/12/status failed: HTTP 502\n");
}

// In JSON mode the matching list item is printed as is, from one list request of up to 100 open
// pulls; picking feat over main shows the match is on headBranch.
TEST_F(PrLifecycleTest, CurrentFindsTheOpenPullRequestOfTheBranch) {
  server_.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"items": [
      {"number": 11, "headBranch": "main"}, {"number": 12, "headBranch": "feat", "title": "listed"}]})"));
  OmbResult json = pr({"current", "--json"});
  ASSERT_EQ(json.exit_code(), 0) << json.stderr_bytes;
  EXPECT_EQ(json.stdout_bytes, "{\n  \"headBranch\": \"feat\",\n  \"number\": 12,\n  \"title\": \"listed\"\n}\n");
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=100");

  server_.answer("GET", std::string(kPulls) + "/12", HttpResponse::json(R"({"number": 12, "title": "Fetched", "repositoryId": 7})"));
  server_.answer("GET", std::string(kPulls) + "/12/status", HttpResponse::json("{}"));
  server_.answer("GET", "/v1/ai/runs", HttpResponse::json("[]"));
  // Human mode fetches the full detail, so the output shows "Fetched" from detail and not "listed"
  // from the list.
  OmbResult human = pr({"current"});
  ASSERT_EQ(human.exit_code(), 0) << human.stderr_bytes;
  EXPECT_NE(human.stdout_bytes.find("Fetched"), std::string::npos) << human.stdout_bytes;

  // After switching to main, no listed pull has that head branch, so the command fails and names
  // the branch.
  repo_.checkout("main");
  server_.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"items": [{"number": 12, "headBranch": "feat"}]})"));
  OmbResult none = pr({"current"});
  EXPECT_EQ(none.exit_code(), 1);
  EXPECT_EQ(none.stderr_bytes, std::string(kErrorPrefix) + "no open pull request found for branch main\n");
}

// Sides are matched without regard to case: "right" maps to new_position and "Left" to
// old_position, each carrying the line number. The commit id is trimmed (" abc " becomes "abc"),
// while comment bodies keep their spaces.
TEST_F(PrLifecycleTest, ReviewSendsTheExactBody) {
  server_.answer("POST", std::string(kPulls) + "/12/reviews", HttpResponse::json(R"({"id": 1})"));
  repo_.write("c.json", R"([{"body": " looks off ", "path": "src/a.cc", "line": 10, "side": "right"},
                            {"body": "old", "path": "src/a.cc", "line": 3, "side": "Left"}])");
  OmbResult r = pr({"review", "12", "--request-changes", "--comments-file", "c.json", "--commit-id", " abc ", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"body":null,"comments":[{"body":" looks off ","new_position":10,"path":"src/a.cc"},)"
            R"({"body":"old","old_position":3,"path":"src/a.cc"}],"commit_id":"abc","event":"REQUEST_CHANGES"})");
}

// Running outside any repository with two conflicting flags still gives the argument error and
// opens no connection, so argument checks come before repository resolution.
TEST_F(PrLifecycleTest, AReviewRefusalSendsNothingAndResolvesNoRepository) {
  OmbRunOptions outside;
  outside.cwd = omb_.work_dir();
  OmbResult r = pr({"review", "12", "--approve", "--comment"}, outside);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) +
                                "Invalid arguments: choose exactly one of --approve, --request-changes, or --comment\n");
  EXPECT_EQ(server_.connection_count(), 0u);
}

TEST_F(PrLifecycleTest, MergeSendsTheExactBody) {
  server_.answer("POST", std::string(kPulls) + "/12/merge", HttpResponse::json(R"({"merged": true})"));
  OmbResult r = pr({"merge", "12", "--delete-branch", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // With no --method the merge style is squash, and --delete-branch sets only the server-side
  // flag.
  EXPECT_EQ(server_.requests().at(0).body, R"({"Do":"squash","delete_branch_after_merge":true})");
  EXPECT_EQ(r.stdout_bytes, "{\n  \"merged\": true\n}\n");
  // Local branches are left alone.
  EXPECT_EQ(repo_.git({"branch", "--show-current"}), "feat\n");
}

}  // namespace
}  // namespace ombrel_cli::testing
