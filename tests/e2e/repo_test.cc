// `omb repo` end to end: the request of each subcommand, and the repository
// context document, the built omb against the local platform server.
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

using Lines = std::vector<std::string>;

// Each test gets its own server and runner; the constructor points omb at that server through
// OMBREL_API_URL and gives it a key, so every run in a test talks only to this server.
class RepoTest : public ::testing::Test {
 protected:
  RepoTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
  }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(RepoTest, EachSubcommandSendsItsRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string request;  // "METHOD target body"
  };
  // Each expected request is method, target and body joined by single spaces, so a request with no
  // body ends in a space. The rows pin down flag handling: --per-page wins over --limit
  // (per_page=10, not 5), the branches query drops --cursor, empty --query and --exact-name add
  // nothing, create sends null for every flag not given, and --public sends private false.
  const Case cases[] = {
      {{"list", "--limit", "5", "--cursor", "C"}, "GET /v1/repositories?per_page=5&cursor=C "},
      {{"list", "--per-page", "10", "--limit", "5"}, "GET /v1/repositories?per_page=10 "},
      {{"view", "https://ombrel.dev/acme/widgets"}, "GET /v1/repositories/acme/widgets "},
      {{"create", "widgets"},
       R"(POST /v1/repositories {"autoInit":null,"defaultBranch":null,"description":null,"name":"widgets","owner":null,"private":null})"},
      {{"create", "widgets", "--public", "--auto-init", "--owner", "acme", "--description", "d", "--default-branch", "trunk"},
       R"(POST /v1/repositories {"autoInit":true,"defaultBranch":"trunk","description":"d","name":"widgets","owner":"acme","private":false})"},
      {{"create", "widgets", "--private"},
       R"(POST /v1/repositories {"autoInit":null,"defaultBranch":null,"description":null,"name":"widgets","owner":null,"private":true})"},
      {{"fork", "acme/widgets"}, "POST /v1/repositories/acme/widgets/fork "},
      {{"branches", "acme/widgets", "--page", "2", "--per-page", "20", "--query", "fe", "--exact-name", "main",
        "--exact-name", "dev", "--cursor", "C"},
       "GET /v1/repositories/acme/widgets/branches?page=2&per_page=20&query=fe&exact_names=main&exact_names=dev "},
      {{"branches", "acme/widgets", "--query", "", "--exact-name", ""}, "GET /v1/repositories/acme/widgets/branches "},
      {{"activity-summary", "acme/widgets"}, "GET /v1/repositories/acme/widgets/activity-summary "},
      {{"release-tag-range-default", "acme/widgets"}, "GET /v1/repositories/acme/widgets/releases/tag-range-default "},
      {{"release-tag-range-default", "acme/widgets", "--tag-name", "v1.2"},
       "GET /v1/repositories/acme/widgets/releases/tag-range-default?tag_name=v1.2 "},
      {{"edit", "acme/widgets"},
       R"(PATCH /v1/repositories/acme/widgets {"defaultBranch":null,"description":null,"private":null})"},
      {{"edit", "acme/widgets", "--private", "false"},
       R"(PATCH /v1/repositories/acme/widgets {"defaultBranch":null,"description":null,"private":false})"},
      {{"delete", "acme/widgets"}, "DELETE /v1/repositories/acme/widgets "},
  };
  // Every request gets the same default answer, and each run is expected to print null for it with
  // --json, so the cases differ only in what they send.
  server_.set_default(HttpResponse::json(""));
  // seen counts the requests made before the current case, so the size check proves each
  // subcommand sends exactly one request, and back() is that request.
  size_t seen = 0;
  for (const Case& c : cases) {
    // Each case's arguments go between "repo" and a trailing --json.
    std::vector<std::string> args{"repo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    OmbResult r = omb_.run(args);
    // ASSERT stops the loop at the first failing subcommand, named by its first argument, so later
    // cases are never checked against a miscounted seen.
    ASSERT_EQ(r.exit_code(), 0) << c.args[0] << ": " << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "null\n");
    const auto all = server_.requests();
    ASSERT_EQ(all.size(), seen + 1) << c.request;
    const HttpRequest& q = all.back();
    EXPECT_EQ(q.method + " " + q.target + " " + q.body, c.request);
    ++seen;
  }
}

// Neither call reaches the server: view with no repository argument cannot infer one from git, and
// delete rejects a bare name without OWNER/, both as Invalid arguments errors.
TEST_F(RepoTest, AnUnknownRepositorySendsNothing) {
  OmbResult r = omb_.run({"repo", "view"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME"));
  r = omb_.run({"repo", "delete", "widgets"});
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: expected repository as OWNER/NAME, got widgets"));
  EXPECT_EQ(server_.request_count(), 0u);
}

// 3 running jobs and 15 finished ones, interleaved.
std::string ci_jobs() {
  nlohmann::json jobs = nlohmann::json::array();
  for (int i = 0; i < 18; ++i) {
    // i % 6 == 0 makes ids 0, 6 and 12 running and the other fifteen successes; every job carries
    // a workflowContent that the context output is expected to null out.
    const bool running = i % 6 == 0;
    jobs.push_back({{"id", i},
                    {"job_name", "job " + std::to_string(i)},
                    {"status", running ? "running" : "success"},
                    {"workflowContent", "on: push"}});
  }
  // count is 18, the full list, so the 13 the context reports is not the server's figure passed
  // through.
  return nlohmann::json{{"count", 18}, {"jobs", jobs}}.dump();
}

TEST_F(RepoTest, ContextKeepsGoingPastFailedSources) {
  // A real checkout on branch feat, so the branch comes from git and is matched against the open
  // pull request whose headBranch is feat.
  GitRepo checkout;
  checkout.write("README.md", "widgets\n");
  checkout.commit_all("first");
  checkout.branch("feat");
  checkout.checkout("feat");
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::json(R"({"name": "widgets"})"));
  // The viewer source fails with 503, yet the run must still exit 0 and put the failure where that
  // source's data would be.
  server_.answer("GET", "/v1/viewer", HttpResponse::text("down", 503));
  server_.answer("GET", "/v1/pull-requests",
                 HttpResponse::json(R"([{"number": 3, "headBranch": "feat", "url": "https://ombrel.test/acme/widgets/pull/3"}])"));
  server_.answer("GET", "/v1/ci/jobs", HttpResponse::json(ci_jobs()));
  OmbRunOptions options;
  options.cwd = checkout.path();
  OmbResult r = omb_.run({"repo", "context", "-R", "acme/widgets", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;

  const nlohmann::json doc = nlohmann::json::parse(r.stdout_bytes);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // nlohmann::json keeps object keys sorted, so this checks which five top-level keys exist, not
  // the order omb printed them in.
  EXPECT_EQ(keys, (Lines{"branch", "ci", "currentPullRequest", "repository", "viewer"}));
  EXPECT_EQ(doc["branch"], "feat");
  // The server's url says pull/3; the document is expected to carry pulls/3.
  EXPECT_EQ(doc["currentPullRequest"]["url"], "https://ombrel.test/acme/widgets/pulls/3");
  EXPECT_EQ(doc["repository"], nlohmann::json::parse(R"({"name": "widgets"})"));
  EXPECT_EQ(doc["viewer"], nlohmann::json::parse(R"({"error": "GET /v1/viewer failed: HTTP 503: down"})"));
  // Of the 18 jobs, ids 0 to 12 remain: all three running ones (0, 6, 12) and the ten finished
  // ones between them, while 13 to 17 are dropped.
  EXPECT_EQ(doc["ci"]["count"], 13);
  std::vector<int> kept;
  for (const auto& job : doc["ci"]["jobs"]) {
    kept.push_back(job["id"].get<int>());
    EXPECT_TRUE(job["workflowContent"].is_null());
    EXPECT_FALSE(job.contains("jobName"));  // promoted for people only
  }
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  Lines sent;
  for (const HttpRequest& q : server_.requests()) sent.push_back(q.method + " " + q.target);
  // The four sources are requested in this order, one request each, with the pull-request and CI
  // queries scoped to acme/widgets (per_page=100, limit=200).
  EXPECT_EQ(sent, (Lines{"GET /v1/repositories/acme/widgets", "GET /v1/viewer",
                         "GET /v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=100",
                         "GET /v1/ci/jobs?owner=acme&repo=widgets&limit=200"}));
}

// This run is given no checkout directory, and both branch and currentPullRequest are expected
// null; the CI source's 500 becomes an error object while the run still exits 0.
TEST_F(RepoTest, ContextOutsideACheckoutHasNoBranch) {
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::json(R"({"name": "widgets"})"));
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login": "octo"})"));
  server_.answer("GET", "/v1/ci/jobs", HttpResponse::text("nope", 500));
  OmbResult r = omb_.run({"repo", "context", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  const nlohmann::json doc = nlohmann::json::parse(r.stdout_bytes);
  EXPECT_TRUE(doc["branch"].is_null());
  EXPECT_TRUE(doc["currentPullRequest"].is_null());
  EXPECT_EQ(doc["ci"], nlohmann::json::parse(R"({"error": "GET /v1/ci/jobs failed: HTTP 500: nope"})"));

  // The repository record is the one source that must load.
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::text("gone", 404));
  // Without --json, the 404 on the repository source ends the run with exit 1, nothing on stdout
  // and the HTTP failure as the one error line.
  r = omb_.run({"repo", "context", "-R", "acme/widgets"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/repositories/acme/widgets failed: HTTP 404: gone"));
}

TEST_F(RepoTest, ContextForPeopleNamesEachJob) {
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::json(R"({"name": "widgets"})"));
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login": "octo"})"));
  server_.answer("GET", "/v1/ci/jobs",
                 HttpResponse::json(R"({"jobs": [{"id": 7, "status": "running", "request": {"jobId": "lint"}}]})"));
  OmbRunOptions options;
  // NO_COLOR keeps the table plain, so its header and cell text can be searched for literally.
  options.env = {{"NO_COLOR", "1"}};
  OmbResult r = omb_.run({"repo", "context", "-R", "acme/widgets"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The job's name, promoted from its request, gets a column of its own.
  EXPECT_NE(r.stdout_bytes.find("Job Name"), std::string::npos) << r.stdout_bytes;
  // The job has no job_name field, so lint can only come from request.jobId.
  EXPECT_NE(r.stdout_bytes.find("lint"), std::string::npos) << r.stdout_bytes;
}

}  // namespace
}  // namespace ombrel_cli::testing
