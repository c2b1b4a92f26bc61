// `omb issue` end to end: the built binary against the local platform
// server, with the repository from -R or from a real checkout's origin.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// Path of issue 7 in acme/widgets on the local server; the label, comment and reaction routes
// below extend it.
constexpr const char* kIssue = "/v1/repositories/acme/widgets/issues/7";

class IssueCommandTest : public ::testing::Test {
 protected:
  // Points omb at the local server with a fixed API key, so every request below lands on server_.
  IssueCommandTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
  }

  // Turns each call into "omb issue ARGS -R acme/widgets", so the repository never comes from git.
  // The origin-remote test calls omb_ directly to avoid this.
  OmbResult issue(std::vector<std::string> args, const OmbRunOptions& options = {}) {
    args.insert(args.begin(), "issue");
    args.insert(args.end(), {"-R", "acme/widgets"});
    return omb_.run(args, options);
  }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(IssueCommandTest, ListFiltersThePageByEveryLabelAndKeepsTotals) {
  // Only item 2 carries both "bug" and "ui". Item 1 lacks ui, and item 3's "Bug" does not equal
  // "bug", so labels are matched case-sensitively. Plain-string entries such as "extra" may appear
  // among label objects.
  server_.answer("GET", "/v1/issues", HttpResponse::json(R"({
      "items": [
        {"number": 1, "labels": [{"name": "bug"}]},
        {"number": 2, "labels": [{"name": "ui"}, {"name": "bug"}, "extra"]},
        {"number": 3, "labels": ["Bug", "ui"]}],
      "total": 3, "nextCursor": "c2"})"));
  OmbResult r = issue({"list", "--label", "bug", "--label", "ui", "--per-page", "20", "--limit", "5", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Neither the labels nor --limit reach the server. Only owner, repo, the default open state and
  // per_page are sent, so the filtering happens on the returned page.
  EXPECT_EQ(server_.requests().at(0).target, "/v1/issues?owner=acme&repo=widgets&state=open&per_page=20");
  // total and nextCursor come back unchanged even though only one item passes the filter.
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes), nlohmann::json::parse(R"({
      "items": [{"number": 2, "labels": [{"name": "ui"}, {"name": "bug"}, "extra"]}],
      "total": 3, "nextCursor": "c2"})"));
}

TEST_F(IssueCommandTest, LabelReadsTheIssueThenPutsTheSortedLabels) {
  // The issue currently has wontfix and bug. Adding p1 and removing wontfix leaves bug and p1,
  // written back in sorted order.
  server_.answer("GET", kIssue, HttpResponse::json(R"({"number": 7, "labels": [{"name": "wontfix"}, {"name": "bug"}]})"));
  server_.answer("PUT", std::string(kIssue) + "/labels", HttpResponse::json(R"({"labels": ["bug", "p1"]})"));
  OmbResult r = issue({"label", "7", "--add", "p1", "--remove", "wontfix", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Output is the PUT answer, pretty-printed with two-space indents and a final newline.
  EXPECT_EQ(r.stdout_bytes, "{\n  \"labels\": [\n    \"bug\",\n    \"p1\"\n  ]\n}\n");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kIssue);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, std::string(kIssue) + "/labels");
  // The PUT body is compact JSON holding the new label list.
  EXPECT_EQ(requests[1].body, R"({"labels":["bug","p1"]})");
}

TEST_F(IssueCommandTest, LabelNeverWritesWhenTheAnswerDoesNotListTheLabels) {
  // Neither answer yields label names: the first has no labels key, and the second has label
  // objects without a name.
  for (const char* answer : {R"({"number": 7})", R"({"labels": [{"id": 4}]})"}) {
    SCOPED_TRACE(answer);
    server_.answer("GET", kIssue, HttpResponse::json(answer));
    OmbResult r = issue({"label", "7", "--add", "p1"});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stderr_bytes, error_line("issue response did not include labels"));
  }
  // Across both runs no PUT is sent, so labels are written only after they have been read.
  EXPECT_TRUE(server_.requests_to("PUT", std::string(kIssue) + "/labels").empty());
}

TEST_F(IssueCommandTest, LabelSetWritesTheGivenOrderWithoutReading) {
  server_.answer("PUT", std::string(kIssue) + "/labels", HttpResponse::json("{}"));
  // --set replaces the list outright. Its values keep the order typed, the --add x is not applied,
  // and the issue is not read first.
  OmbResult r = issue({"label", "7", "--set", "z", "--set", "a", "--add", "x", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].body, R"({"labels":["z","a"]})");
}

TEST_F(IssueCommandTest, CommentReadsItsBodyFromStandardInput) {
  server_.answer("POST", std::string(kIssue) + "/comments", HttpResponse::json(R"({"id": 99})", 201));
  OmbRunOptions options;
  // A body with an empty line, quotes and a trailing newline, read through "--body-file -".
  options.stdin_bytes = "Looks good\n\nwith \"quotes\"\n";
  OmbResult r = issue({"comment", "7", "--body-file", "-", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"id\": 99\n}\n");
  // The body arrives unchanged, trailing newline included, with the quotes and newlines escaped as
  // JSON.
  EXPECT_EQ(server_.requests().at(0).body, R"({"body":"Looks good\n\nwith \"quotes\"\n"})");
}

TEST_F(IssueCommandTest, CommentWithoutBodyIsRefusedBeforeSending) {
  // A missing body fails with status 1 and an "Invalid arguments" line, not the status 2 of
  // parse-time usage errors, and no request is made.
  OmbResult r = issue({"comment", "5"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: missing --body or --body-file"));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(IssueCommandTest, CloseSendsOnlyTheStateWhateverTheReason) {
  server_.answer("PATCH", kIssue, HttpResponse::json(R"({"state": "closed"})"));
  // --reason is accepted but leaves no trace in the request.
  ASSERT_EQ(issue({"close", "7", "--reason", "not_planned", "--json"}).exit_code(), 0);
  ASSERT_EQ(issue({"close", "7", "--json"}).exit_code(), 0);
  server_.answer("PATCH", kIssue, HttpResponse::json(R"({"state": "open"})"));
  ASSERT_EQ(issue({"reopen", "7", "--json"}).exit_code(), 0);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].target, kIssue);
  EXPECT_EQ(requests[0].body, R"({"state":"closed"})");
  EXPECT_EQ(requests[1].body, requests[0].body);
  // Reopen uses the same PATCH route, with only the open state in the body.
  EXPECT_EQ(requests[2].body, R"({"state":"open"})");
}

TEST_F(IssueCommandTest, ViewWithCommentsPairsTheTwoAnswers) {
  server_.answer("GET", kIssue, HttpResponse::json(R"({"number": 7})"));
  server_.answer("GET", std::string(kIssue) + "/comments", HttpResponse::json(R"({"items": [], "total": 0})"));
  OmbResult r = issue({"view", "7", "--comments", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The output pairs the comments answer under "comments" with the issue answer under "detail".
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"comments\": {\n    \"items\": [],\n    \"total\": 0\n  },\n  \"detail\": {\n    \"number\": 7\n  }\n}\n");
}

TEST_F(IssueCommandTest, CreateReactionAndDeleteCommentSendTheirBodies) {
  server_.answer("POST", "/v1/repositories/acme/widgets/issues", HttpResponse::json("{}"));
  server_.answer("POST", std::string(kIssue) + "/reactions", HttpResponse::json("{}"));
  server_.answer("DELETE", "/v1/repositories/acme/widgets/issues/comments/42", HttpResponse::text(""));
  ASSERT_EQ(issue({"create", "--title", "T", "--json"}).exit_code(), 0);
  ASSERT_EQ(issue({"reaction", "7", "--content", "heart", "--comment-id", "99", "--json"}).exit_code(), 0);
  OmbResult deleted = issue({"delete-comment", "42", "--json"});
  ASSERT_EQ(deleted.exit_code(), 0) << deleted.stderr_bytes;
  // The delete answer is an empty text body, which --json prints as null.
  EXPECT_EQ(deleted.stdout_bytes, "null\n");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Fields not given are sent as empty lists and a null body, with the keys in sorted order.
  EXPECT_EQ(requests[0].body, R"({"assignees":[],"body":null,"labels":[],"title":"T"})");
  // The comment id is sent as a number, and remove defaults to false.
  EXPECT_EQ(requests[1].body, R"({"commentId":99,"content":"heart","remove":false})");
  EXPECT_EQ(requests[2].method, "DELETE");
}

TEST_F(IssueCommandTest, TheRepositoryComesFromTheOriginRemote) {
  GitRepo repo;
  // The remote URL already contains "%20". The path segment is escaped again, so "%" becomes "%25"
  // and the server sees "web%2520site".
  repo.git({"remote", "add", "origin", "git@example.com:team/web%20site.git"});
  server_.answer("GET", "/v1/repositories/team/web%2520site/issues/3/timeline", HttpResponse::json("[]"));
  OmbRunOptions options;
  options.cwd = repo.path();
  // No -R is given and the working directory is the checkout, so owner and repo come only from
  // origin.
  OmbResult r = omb_.run({"issue", "timeline", "3", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "[]\n");

  // Without -R, the default working directory is not a checkout, so the command fails with status
  // 1.
  OmbResult outside = omb_.run({"issue", "view", "3"});
  EXPECT_EQ(outside.exit_code(), 1);
  EXPECT_EQ(outside.stderr_bytes,
            error_line("Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME"));
}

}  // namespace
}  // namespace ombrel_cli::testing
