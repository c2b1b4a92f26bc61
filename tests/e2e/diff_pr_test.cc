// `omb diff --json` of pull requests end to end: the built binary in a real
// git repository, against the local platform server (OMBREL_API_URL).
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

using nlohmann::json;

constexpr const char* kPullPath = "/v1/repositories/octo/tool/pulls/42";
constexpr const char* kBundlePath = "/v1/repositories/octo/tool/pulls/42/review-bundle";
// First page of the open-pull list at 100 per page; later pages append "&page=N" to this exact
// target.
constexpr const char* kOpenPullsPage1 = "/v1/pull-requests?owner=octo&repo=tool&state=open&per_page=100";

// A bundle of one modified file and one added file.
const char* const kBundle = R"({"compare": {"files": [
  {"filename": "src/a.c", "status": "modified", "patch": "@@ -10,2 +10,2 @@\n keep\n-old\n+new"},
  {"filename": "docs/new.md", "status": "added", "patch": "@@ -0,0 +1 @@\n+hello\n"}
]}})";
// Expected rendering of kBundle. Each file gets a "diff --git" header and ---/+++ lines; an added
// file gets "new file mode 100644" and /dev/null as its old side. A patch lacking a final newline
// gains one ("+new" becomes "+new\n"), while "+hello\n" is not doubled.
const char* const kBundleText =
    "diff --git a/src/a.c b/src/a.c\n"
    "--- a/src/a.c\n"
    "+++ b/src/a.c\n"
    "@@ -10,2 +10,2 @@\n keep\n-old\n+new\n"
    "diff --git a/docs/new.md b/docs/new.md\n"
    "new file mode 100644\n"
    "--- /dev/null\n"
    "+++ b/docs/new.md\n"
    "@@ -0,0 +1 @@\n+hello\n";

// n open pull requests of other branches, as one page of the list.
json other_pulls(int n, int first_number) {
  // Numbers run from first_number to first_number+n-1, on branches other-0, other-1, and so on;
  // none is "feature".
  json items = json::array();
  for (int i = 0; i < n; ++i) items.push_back({{"number", first_number + i}, {"headRefName", "other-" + std::to_string(i)}});
  return json{{"items", items}};
}

// Each test gets a repository whose checked-out "feature" branch changes line two of a.txt from
// main, plus a fresh server and runner.
class DiffPr : public ::testing::Test {
 protected:
  DiffPr() {
    repo_.write("a.txt", "one\ntwo\n");
    repo_.commit_all("first");
    repo_.branch("feature");
    repo_.checkout("feature");
    repo_.write("a.txt", "one\n2\n");
    repo_.commit_all("second");
    // The origin remote names octo/tool, the repository used when no other one is given.
    repo_.git({"remote", "add", "origin", "git@host.example:octo/tool.git"});
    omb_.set_env("OMBREL_API_URL", server_.base_url());
  }

  OmbResult diff(std::vector<std::string> args) {
    OmbRunOptions options;
    options.cwd = repo_.path();
    args.insert(args.begin(), {"diff", "--json"});
    return omb_.run(args, options);
  }

  // Demands success, empty stderr and a one-member object. The fallback text makes a missing
  // "diff" member fail the comparison visibly instead of throwing.
  std::string diff_text(std::vector<std::string> args) {
    OmbResult r = diff(std::move(args));
    EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
    const json value = json::parse(r.stdout_bytes);
    EXPECT_EQ(value.size(), 1u);
    return value.value("diff", std::string("(no diff member)"));
  }

  // Serves pull 42 (head "feature", base "main") and its review bundle under the given repository
  // path.
  void serve_pull_42(std::string_view base = "/v1/repositories/octo/tool") {
    server_.answer("GET", std::string(base) + "/pulls/42",
                   HttpResponse::json(R"({"number": 42, "headRefName": "feature", "baseRefName": "main"})"));
    server_.answer("GET", std::string(base) + "/pulls/42/review-bundle", HttpResponse::json(kBundle));
  }

  // Every request so far, in order, as "METHOD target", query included.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const HttpRequest& r : server_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  GitRepo repo_;
  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(DiffPr, PrOptionReadsTheBundleOfTheOriginRepository) {
  serve_pull_42();
  EXPECT_EQ(diff_text({"--pr", "42"}), kBundleText);
  // Exactly the pull, then its bundle: no listing and no other request.
  EXPECT_EQ(targets(), (std::vector<std::string>{std::string("GET ") + kPullPath, std::string("GET ") + kBundlePath}));
}

// --origin o/r replaces the repository taken from the origin remote.
TEST_F(DiffPr, ANumberAloneIsAPullRequestOfTheOriginOption) {
  serve_pull_42("/v1/repositories/o/r");
  EXPECT_EQ(diff_text({"42", "--origin", "o/r"}), kBundleText);
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/repositories/o/r/pulls/42",
                                                 "GET /v1/repositories/o/r/pulls/42/review-bundle"}));
}

// Only x/y is served, so the pull request address must win over --origin o/r.
TEST_F(DiffPr, AnAddressNamesItsOwnRepository) {
  serve_pull_42("/v1/repositories/x/y");
  EXPECT_EQ(diff_text({"https://web.example/x/y/pull/42/files", "--origin", "o/r"}), kBundleText);
}

// As a range end, 42 stands for its head branch "feature", so both spellings must equal
// main..feature.
TEST_F(DiffPr, APullRequestAsARangeEndIsItsHeadBranch) {
  serve_pull_42();
  const std::string want = diff_text({"main..feature"});
  EXPECT_NE(want.find("+2\n"), std::string::npos);
  EXPECT_EQ(diff_text({"main", "42"}), want);
  EXPECT_EQ(diff_text({"main..42"}), want);
}

// Page 1 is full, so page 2 is fetched. Four requests in all: page 1, page 2, the pull and its
// bundle.
TEST_F(DiffPr, DetectsTheOpenPullRequestOfTheBranchOnALaterPage) {
  server_.answer_target("GET", kOpenPullsPage1, HttpResponse::json(other_pulls(100, 1000).dump()));
  json page2 = other_pulls(3, 2000);
  // Matching branch, but no integer number: passed over.
  page2["items"].push_back({{"number", "41"}, {"headRefName", "feature"}});
  // 4.2 is not an integer, so this item is skipped whatever its branch key.
  page2["items"].push_back({{"number", 4.2}, {"head_ref_name", "feature"}});
  // The one item taken: its integer number 42 leads to the request for pull 42, even though its
  // head name sits under "pr".
  page2["items"].push_back({{"number", 42}, {"pr", {{"headRefName", "feature"}}}});
  server_.answer_target("GET", std::string(kOpenPullsPage1) + "&page=2", HttpResponse::json(page2.dump()));
  serve_pull_42();
  EXPECT_EQ(diff_text({"--detect-pr"}), kBundleText);
  const auto got = targets();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], std::string("GET ") + kOpenPullsPage1 + "&page=2");
  EXPECT_EQ(got[2], std::string("GET ") + kPullPath);
}

// Page 1 holds only two items, yet page 2 is still asked for. Its empty answer ends the search
// after two requests.
TEST_F(DiffPr, DetectionStopsAtAnEmptyPageOrAfterTwentyPages) {
  server_.answer_target("GET", kOpenPullsPage1, HttpResponse::json(other_pulls(2, 1).dump()));
  server_.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"items": []})"));
  OmbResult r = diff({"--detect-pr"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("No PR found for the current branch"));
  EXPECT_EQ(server_.request_count(), 2u);

  // A platform that ignores the page number is asked twenty times at most.
  HttpServer endless;
  // Every page is full and never matches; detection gives up after twenty requests.
  endless.answer("GET", "/v1/pull-requests", HttpResponse::json(other_pulls(100, 1).dump()));
  OmbRunOptions options;
  options.cwd = repo_.path();
  // This run alone is pointed at the second server.
  options.env = {{"OMBREL_API_URL", endless.base_url()}};
  r = omb_.run({"diff", "--json", "--detect-pr"}, options);
  EXPECT_EQ(r.stderr_bytes, error_line("No PR found for the current branch"));
  EXPECT_EQ(endless.request_count(), 20u);
}

TEST_F(DiffPr, DetectionOnADetachedHeadFindsNothing) {
  // Checking out the commit itself detaches HEAD, leaving no branch to match, so nothing is
  // requested.
  repo_.checkout(repo_.head());
  OmbResult r = diff({"--detect-pr"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("No PR found for the current branch"));
  EXPECT_EQ(server_.request_count(), 0u);
}

// A pull answer of "{}" is enough for --pr. A null compare and an empty files list both give an
// empty diff.
TEST_F(DiffPr, ABundleWithoutChangesIsAnEmptyDiff) {
  server_.answer("GET", kPullPath, HttpResponse::json("{}"));
  server_.answer("GET", kBundlePath, HttpResponse::json(R"({"compare": null})"));
  EXPECT_EQ(diff_text({"--pr", "42"}), "");
  server_.answer("GET", kBundlePath, HttpResponse::json(R"({"compare": {"files": []}})"));
  EXPECT_EQ(diff_text({"--pr", "42"}), "");
}

TEST_F(DiffPr, ErrorTexts) {
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/7", HttpResponse::json(R"({"message": "gone"})", 404));
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/8", HttpResponse::json("{}"));
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/8/review-bundle", HttpResponse::json("[]"));
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/9", HttpResponse::json("{}"));
  server_.answer("GET", "/v1/repositories/octo/tool/pulls/9/review-bundle",
                 HttpResponse::json(R"({"compare": {"files": 3}})"));
  // The errors cover a 404 with its method, path, status and body; a bundle that is an array;
  // files that are not a list; a branch name given to --pr; and repository names with one or three
  // parts. In the two-argument form, the pull error gains an "Invalid arguments: " prefix.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--pr", "7"}, "GET /v1/repositories/octo/tool/pulls/7 failed: HTTP 404: {\"message\": \"gone\"}"},
      {{"--pr", "8"}, "review bundle did not include compare data"},
      {{"--pr", "9"}, "review bundle compare data did not include files"},
      {{"--pr", "main"}, "Invalid PR reference: main. Use a PR number or URL."},
      {{"--pr", "42", "--origin", "octo"}, "Invalid repo format: octo"},
      {{"42", "--origin", "a/b/c"}, "Invalid repo format: a/b/c"},
      {{"main", "7"},
       "Invalid arguments: GET /v1/repositories/octo/tool/pulls/7 failed: HTTP 404: {\"message\": \"gone\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    OmbResult r = diff(c.args);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, error_line(c.error));
  }
}

// The two options word the missing-origin error differently, and neither sends a request.
TEST_F(DiffPr, WithoutAnOriginRemoteTheRepositoryIsUnknown) {
  repo_.git({"remote", "remove", "origin"});
  OmbResult r = diff({"--pr", "42"});
  EXPECT_EQ(r.stderr_bytes,
            error_line("Could not determine repository. Set origin remote or use --origin owner/repo"));
  r = diff({"--detect-pr"});
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME"));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DiffPr, BrokenAiSettingsEndTheCommandFirst) {
  omb_.write_config("ai.config.json", R"({"wrap": "yes"})");
  // Outside any repository: the settings fail first.
  OmbResult r = omb_.run({"diff", "--json", "--pr", "42"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes,
            error_line("Invalid configuration: invalid type: string \"yes\", expected a boolean at line 1 column 14"));
  EXPECT_EQ(server_.request_count(), 0u);

  // Good settings change nothing of the JSON output.
  omb_.write_config("ai.config.json", R"({"wrap": true, "theme": "light"})");
  // Valid settings leave the JSON diff as it was.
  EXPECT_EQ(diff_text({"main..feature"}).find("+2\n") != std::string::npos, true);
}

}  // namespace
}  // namespace ombrel_cli::testing
