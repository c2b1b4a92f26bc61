// The request each `omb pr` subcommand sends, end to end against the local
// platform server, and the refusals that send nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// The default answer {"ok": true} serves any request that has no answer of its own, so every
// subcommand prints the same JSON and only the request it sent differs.
class PrRequestsTest : public ::testing::Test {
 protected:
  PrRequestsTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    server_.set_default(HttpResponse::json(R"({"ok": true})"));
  }

  // Appends -R acme/widgets and --json to each call, so no git repository is needed and output is
  // always JSON.
  OmbResult pr(std::vector<std::string> args, const OmbRunOptions& options = {}) {
    args.insert(args.begin(), "pr");
    args.insert(args.end(), {"-R", "acme/widgets", "--json"});
    return omb_.run(args, options);
  }

  HttpServer server_;
  OmbRunner omb_;
};

// Each case pins method, target with its exact query and body byte for byte. Bodies have sorted
// keys and no spaces, and an empty string means no body at all.
TEST_F(PrRequestsTest, EachSubcommandSendsItsRequest) {
  const std::string r = "/v1/repositories/acme/widgets";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string target;
    std::string body;
  };
  // The first list case sends only owner, repo and the default state. In the second, --per-page 10
  // is what reaches per_page while --limit 50 adds no query parameter, and the cursor's space is
  // encoded as "+". Also note that a comment goes to the issues endpoint, update-branch defaults
  // to style=merge, changelog query keys are sorted, and --data null is sent as JSON null.
  const Case cases[] = {
      {{"list"}, "GET", "/v1/pull-requests?owner=acme&repo=widgets&state=open", ""},
      {{"list", "--state", "all", "--page", "2", "--per-page", "10", "--limit", "50", "--cursor", "c x"}, "GET",
       "/v1/pull-requests?owner=acme&repo=widgets&state=all&page=2&per_page=10&cursor=c+x", ""},
      {{"view", "5"}, "GET", r + "/pulls/5", ""},
      {{"status", "5"}, "GET", r + "/pulls/5/status", ""},
      {{"edit", "5", "--state", "closed"}, "PATCH", r + "/pulls/5", R"({"state":"closed"})"},
      {{"edit", "5", "--clear-assignees"}, "PATCH", r + "/pulls/5", R"({"assignees":[]})"},
      {{"close", "5"}, "PATCH", r + "/pulls/5", R"({"state":"closed"})"},
      {{"reopen", "5"}, "PATCH", r + "/pulls/5", R"({"state":"open"})"},
      {{"comment", "5", "--body", "hi"}, "POST", r + "/issues/5/comments", R"({"body":"hi"})"},
      {{"update-branch", "5"}, "POST", r + "/pulls/5/update?style=merge", ""},
      {{"update-branch", "5", "--style", "rebase"}, "POST", r + "/pulls/5/update?style=rebase", ""},
      {{"request-reviewers", "5", "--team-reviewer", "core"}, "POST", r + "/pulls/5/requested-reviewers",
       R"({"teamReviewers":["core"]})"},
      {{"remove-reviewers", "5", "--reviewer", "ana"}, "DELETE", r + "/pulls/5/requested-reviewers",
       R"({"reviewers":["ana"]})"},
      {{"changelog", "5", "--model", "m1"}, "GET", r + "/pulls/5/changelog?model=m1", ""},
      {{"changelog", "5", "--model", "m1", "--head-sha", "abc"}, "GET", r + "/pulls/5/changelog?head_sha=abc&model=m1",
       ""},
      {{"set-changelog", "5", "--head-sha", "abc", "--model", "m1", "--data", R"({"rows": [1]})"}, "PUT",
       r + "/pulls/5/changelog", R"({"data":{"rows":[1]},"head_sha":"abc","model":"m1"})"},
      {{"set-changelog", "5", "--head-sha", "abc", "--file-sha", "f", "--model", "m1", "--data", "null"}, "PUT",
       r + "/pulls/5/changelog", R"({"data":null,"file_sha":"f","head_sha":"abc","model":"m1"})"},
      {{"merge", "5"}, "POST", r + "/pulls/5/merge", R"({"Do":"squash","delete_branch_after_merge":false})"},
      {{"merge", "5", "--method", "rebase-merge"}, "POST", r + "/pulls/5/merge",
       R"({"Do":"rebase-merge","delete_branch_after_merge":false})"},
      {{"review", "5", "--comment"}, "POST", r + "/pulls/5/reviews", R"({"body":null,"event":"COMMENT"})"},
      {{"review", "5", "--approve", "--body", "ok", "--commit-id", "c1"}, "POST", r + "/pulls/5/reviews",
       R"({"body":"ok","commit_id":"c1","event":"APPROVE"})"},
      {{"dismiss-review", "5", "9"}, "POST", r + "/pulls/5/reviews/9/dismiss", R"({"message":null,"priors":false})"},
      {{"dismiss-review", "5", "9", "--message", " why ", "--priors"}, "POST", r + "/pulls/5/reviews/9/dismiss",
       R"({"message":" why ","priors":true})"},
      {{"review-comments", "5"}, "GET", r + "/pulls/5/review-comments", ""},
      {{"review-comments", "5", "resolve", "77"}, "POST", r + "/pulls/5/review-comments/77/resolution",
       R"({"resolved":true})"},
      {{"review-comments", "5", "unresolve", "77"}, "POST", r + "/pulls/5/review-comments/77/resolution",
       R"({"resolved":false})"},
      {{"reply-review-comment", "5", "77", "--body", ""}, "POST", r + "/pulls/5/review-comments/77/reply",
       R"({"body":""})"},
      {{"delete-review-comment", "5", "77"}, "DELETE", r + "/pulls/5/review-comments/77", ""},
  };
  for (const Case& c : cases) {
    // Counting before and after each run proves each case sent exactly one request, and back() is
    // then that request.
    const size_t before = server_.request_count();
    OmbResult result = pr(c.args);
    ASSERT_EQ(result.exit_code(), 0) << c.args[0] << ": " << result.stderr_bytes;
    EXPECT_EQ(result.stdout_bytes, "{\n  \"ok\": true\n}\n") << c.args[0];
    ASSERT_EQ(server_.request_count(), before + 1) << c.args[0];
    const HttpRequest sent = server_.requests().back();
    EXPECT_EQ(sent.method, c.method) << c.args[0];
    EXPECT_EQ(sent.target, c.target) << c.args[0];
    EXPECT_EQ(sent.body, c.body) << c.args[0] << " " << c.target;
    // Content-Type is expected exactly when a body is sent, so bodyless GET, POST and DELETE
    // requests carry no such header.
    EXPECT_EQ(sent.header("Content-Type").has_value(), !c.body.empty()) << c.args[0];
  }
}

// "-" as a file name reads standard input, for --body-file as well as --comments-file, and the
// bytes keep their newlines.
TEST_F(PrRequestsTest, BodiesFromStandardInput) {
  OmbRunOptions options;
  options.stdin_bytes = "line one\nline two\n";
  ASSERT_EQ(pr({"comment", "5", "--body-file", "-"}, options).exit_code(), 0);
  EXPECT_EQ(server_.requests().back().body, R"({"body":"line one\nline two\n"})");

  options.stdin_bytes = R"([{"body":"b","path":"p","line":2,"side":"left"}])";
  ASSERT_EQ(pr({"review", "5", "--comment", "--body", "x", "--comments-file", "-", "--commit-id", "c"}, options)
                .exit_code(),
            0);
  // A "left" side read from stdin becomes old_position like one given on the command line, and
  // --body is still honoured next to stdin comments.
  EXPECT_EQ(server_.requests().back().body,
            R"({"body":"x","comments":[{"body":"b","old_position":2,"path":"p"}],"commit_id":"c","event":"COMMENT"})");
}

// Each refusal exits 1 with nothing on stdout and one error line.
TEST_F(PrRequestsTest, RefusalsSendNothing) {
  const std::string p = std::string(kErrorPrefix) + "Invalid arguments: ";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Where two options conflict, the conflict is reported even though /nonexistent or x could not
  // be read, so conflicts are checked before files are opened. In the last two cases the comment's
  // side is checked before the missing --commit-id, and comments are numbered from 1.
  const Case cases[] = {
      {{"edit", "5"},
       "provide at least one of --title, --body, --body-file, --state, --assignee, or --clear-assignees"},
      {{"edit", "5", "--assignee", "a", "--clear-assignees", "--body-file", "/nonexistent"},
       "use either --assignee or --clear-assignees, not both"},
      {{"comment", "5"}, "missing --body or --body-file"},
      {{"comment", "5", "--body", "x", "--body-file", "/nonexistent"}, "use either --body or --body-file, not both"},
      {{"request-reviewers", "5"}, "provide at least one --reviewer or --team-reviewer"},
      {{"remove-reviewers", "5"}, "provide at least one --reviewer or --team-reviewer"},
      {{"set-changelog", "5", "--head-sha", "a", "--model", "m"}, "missing --data or --data-file"},
      {{"set-changelog", "5", "--head-sha", "a", "--model", "m", "--data", "1", "--data-file", "x"},
       "use either --data or --data-file, not both"},
      {{"reply-review-comment", "5", "7"}, "missing --body or --body-file"},
      {{"review", "5"}, "choose exactly one of --approve, --request-changes, or --comment"},
      {{"review", "5", "--approve", "--body-file", "-", "--comments-file", "-"},
       "--body-file and --comments-file cannot both read from stdin"},
      {{"review", "5", "--approve", "--commit-id", "  "}, "--commit-id cannot be empty"},
      {{"review", "5", "--approve", "--comments", R"([{"body":"b","path":"p","line":1,"side":"up"}])"},
       "inline review comment 1 field side must be LEFT or RIGHT"},
      {{"review", "5", "--approve", "--comments", R"([{"body":"b","path":"p","line":1,"side":"RIGHT"}])"},
       "--commit-id is required when submitting inline comments"},
  };
  for (const Case& c : cases) {
    OmbResult result = pr(c.args);
    EXPECT_EQ(result.exit_code(), 1) << c.error;
    EXPECT_EQ(result.stdout_bytes, "") << c.error;
    EXPECT_EQ(result.stderr_bytes, p + c.error + "\n");
  }
  // Malformed --data is rejected as a parse error, with the parser's message and position passed
  // through.
  OmbResult bad_json = pr({"set-changelog", "5", "--head-sha", "a", "--model", "m", "--data", "{"});
  EXPECT_EQ(bad_json.stderr_bytes, std::string(kErrorPrefix) + "JSON error: EOF while parsing an object at line 1 column 1\n");
  // No case, bad JSON included, opened a connection: every refusal happens before any network use.
  EXPECT_EQ(server_.connection_count(), 0u);
}

// --comments adds two requests, issue comments and review comments, and nests the three answers
// under detail, comments and reviewComments. The webUrl "/pull/5" comes out as "/pulls/5".
TEST_F(PrRequestsTest, ViewWithCommentsWrapsThreeAnswers) {
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/5", HttpResponse::json(R"({"webUrl": "https://w/pull/5"})"));
  server_.answer("GET", "/v1/repositories/acme/widgets/issues/5/comments", HttpResponse::json("[1]"));
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/5/review-comments", HttpResponse::json("[]"));
  OmbResult r = pr({"view", "5", "--comments"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, R"({
  "comments": [
    1
  ],
  "detail": {
    "webUrl": "https://w/pulls/5"
  },
  "reviewComments": []
}
)");
  EXPECT_EQ(server_.request_count(), 3u);
}

// The unified text is rebuilt from the review bundle: a diff --git header and ---/+++ lines from
// the filename, then the patch with a final newline added. JSON mode wraps the same text under
// "diff".
TEST_F(PrRequestsTest, DiffPrintsTheUnifiedTextAsIs) {
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/5/review-bundle", HttpResponse::json(R"({"compare": {"files": [
      {"filename": "a.txt", "status": "modified", "patch": "@@ -1 +1 @@\n-x\n+y"}]}})"));
  OmbResult text = omb_.run({"pr", "diff", "5", "-R", "acme/widgets"});
  ASSERT_EQ(text.exit_code(), 0) << text.stderr_bytes;
  EXPECT_EQ(text.stdout_bytes, "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-x\n+y\n");
  OmbResult json = pr({"diff", "5"});
  EXPECT_EQ(json.stdout_bytes, "{\n  \"diff\": \"diff --git a/a.txt b/a.txt\\n--- a/a.txt\\n+++ b/a.txt\\n@@ -1 +1 @@\\n-x\\n+y\\n\"\n}\n");

  // A bundle without a compare object fails rather than printing an empty diff.
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/5/review-bundle", HttpResponse::json(R"({"files": []})"));
  OmbResult bad = pr({"diff", "5"});
  EXPECT_EQ(bad.exit_code(), 1);
  EXPECT_EQ(bad.stderr_bytes, std::string(kErrorPrefix) + "review bundle did not include compare data\n");
}

// NO_COLOR keeps omb's own colour codes out, so any ESC left in the terminal output would have
// come from the patch. On a terminal ESC and BEL appear as the visible symbols U+241B and U+2407.
TEST_F(PrRequestsTest, DiffShowsControlCharactersOnATerminal) {
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/5/review-bundle", HttpResponse::json(R"({"compare": {"files": [
      {"filename": "a.txt", "patch": "@@ -1 +1 @@\n-x\n+\u001b]0;title\u0007y"}]}})"));
  OmbRunOptions options;
  options.env = {{"NO_COLOR", "1"}};
  PtyDriver pty = omb_.start_pty({"pr", "diff", "5", "-R", "acme/widgets"}, options);
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  EXPECT_NE(pty.output().find("+\u241b]0;title\u2407y"), std::string::npos) << pty.output();
  EXPECT_EQ(pty.output().find('\x1b'), std::string::npos);

  // A pipe gets the bytes as sent.
  OmbResult piped = omb_.run({"pr", "diff", "5", "-R", "acme/widgets"});
  // Without a terminal the escape and BEL bytes reach stdout unchanged.
  EXPECT_NE(piped.stdout_bytes.find("+\x1b]0;title\ay"), std::string::npos);
}

}  // namespace
}  // namespace ombrel_cli::testing
