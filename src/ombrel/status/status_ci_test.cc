/*
 * Tests that fix the three shapes of the CI value and the output of the CI row builders for
 * literal answers. kRepo supplies "acme/widgets". run_with_request builds a one-run list whose
 * request has a single member, so each workflow-name and trigger-label case can be checked on its
 * own.
 */
#include "ombrel/status/status_ci.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

const api::RepoParts kRepo{"acme", "widgets"};

// [{"request": {key: value}}]
json run_with_request(const char* key, const char* value) {
  json run;
  run["request"][key] = value;
  return json::array({run});
}

// A failed outcome, a list-less object and an empty list each give their own shape. The last two
// are both available with no runs and a null pagination.
TEST(StatusCiSnapshot, HasOneShapePerOutcome) {
  EXPECT_EQ(status_ci_snapshot(), json_of(R"({"available": false,
      "message": "Recent CI requires a current repository.", "reason": "no_repository_context"})"));
  EXPECT_EQ(status_ci_snapshot(kRepo, std::unexpected(OmbrelCliError::command("GET /v1/ci/workflow-runs failed: HTTP 500"))),
            json_of(R"({"available": false, "error": "GET /v1/ci/workflow-runs failed: HTTP 500",
                        "repository": "acme/widgets"})"));
  EXPECT_EQ(status_ci_snapshot(kRepo, json_of(R"({"note": "no list"})")),
            json_of(R"({"available": true, "pagination": null, "repository": "acme/widgets", "workflowRuns": []})"));
  EXPECT_EQ(status_ci_snapshot(kRepo, json_of(R"([])")),
            json_of(R"({"available": true, "pagination": null, "repository": "acme/widgets", "workflowRuns": []})"));
}

// Job trace: FAILED lint, " Timed_Out " test and action_required deploy count as failures. A
// failed job with no name and a cancelled job are dropped, and the second "lint" is kept. The bare
// item 7 gives a row of nulls.
TEST(StatusCiRuns, BuildsTwelveMemberRowsOfTheFirstTenRuns) {
  const json answer = json_of(R"({"pagination": {"page": 1}, "runs": [
      {"workflowRunId": "w1", "id": 5, "status": null, "state": "failed", "created_at": "c", "startedAt": "s",
       "finished_at": 7, "errorMessage": "  boom  ",
       "jobs": [{"status": "FAILED", "name": "lint"}, {"state": " Timed_Out ", "jobName": "test"},
                {"status": "action_required", "jobId": "deploy"}, {"status": "failed"},
                {"status": "cancelled", "name": "skip"}, {"status": "failure", "name": "lint"}],
       "request": {"workflow_path": ".github/workflows/deploy_prod-app.yml", "event": "pull_request",
                   "ref": "refs/pull/7/head", "sha": " abc "}},
      7]})");
  const json rows(status_ci_runs(answer));
  EXPECT_EQ(rows, json_of(R"([
      {"createdAt": "c", "event": "pull_request", "failedJobs": ["lint", "test", "deploy", "lint"],
       "finishedAt": 7, "id": "w1", "message": "boom", "name": "Deploy Prod App", "ref": "PR #7", "sha": "abc",
       "startedAt": "s", "status": null, "workflowPath": ".github/workflows/deploy_prod-app.yml"},
      {"createdAt": null, "event": null, "failedJobs": [], "finishedAt": null, "id": null, "message": null,
       "name": null, "ref": null, "sha": null, "startedAt": null, "status": null, "workflowPath": null}])"));

  // A last id of 9 shows the first ten runs are kept, in order.
  json twelve = json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(json{{"id", i}});
  const auto cut = status_ci_runs(twelve);
  ASSERT_EQ(cut.size(), 10u);
  EXPECT_EQ(cut.back()["id"], 9);
}

// "ßuild" gives "SSuild" because the first character takes its full Unicode upper case, which for
// "ß" is two letters.
TEST(StatusCiRuns, NamesWorkflowsAndTriggers) {
  const struct {
    const char* path;
    const char* name;
  } names[] = {
      {"ci.yml.yml", "Ci"},         {"build.yaml.yml", "Build.yaml"}, {"a/b/", ""},
      {"release.yaml", "Release"},  {"ßuild", "SSuild"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(status_ci_runs(run_with_request("workflowPath", c.path))[0]["name"], c.name);
  }
  const struct {
    const char* ref;
    const char* label;
  } refs[] = {
      {"refs/heads/main", "main"},       {"refs/heads/", ""},          {"refs/tags/release-1", "tag release-1"},
      {"refs/pull/7/head", "PR #7"},     {"refs/pull//head", "PR #"},  {"refs/pull/head", "refs/pull/head"},
      {"refs/pull/7/merge", "refs/pull/7/merge"}, {"main", "main"},
  };
  for (const auto& c : refs) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(status_ci_runs(run_with_request("ref", c.ref))[0]["ref"], c.label);
  }
}

// Only exact failure words pass after normalising. A blank between words ("timed out") or extra
// punctuation ("failed!") fails.
TEST(StatusIsFailure, KnowsTheFailureWords) {
  for (const char* word : {"FAILED", " Timed_Out ", "action_required", "error", "errored", "blocked", "failure"}) {
    EXPECT_TRUE(status_is_failure(word)) << word;
  }
  for (const char* word : {"cancelled", "skipped", "success", "", "timed out", "failed!"}) {
    EXPECT_FALSE(status_is_failure(word)) << word;
  }
}

// Separators alone ("-_ ") give "". After the first character the rest is lowered, so "éCOLE"
// gives "École".
TEST(TitleCaseWords, CapitalisesEachWord) {
  const struct {
    const char* text;
    const char* title;
  } cases[] = {
      {"action_required", "Action Required"}, {"TIMED_OUT", "Timed Out"}, {"in--progress_", "In Progress"},
      {"", ""},                               {"-_ ", ""},               {"ßig éCOLE", "SSig École"}, {"émile", "Émile"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case_words(c.text), c.title) << c.text;
}

// The message wins over failedJobs. A non-string job name is skipped, a blank event becomes null,
// and an empty run gives all nulls.
TEST(StatusCiHumanRows, PrefersTheMessageToFailedJobs) {
  const json ci = json_of(R"({"workflowRuns": [
      {"ref": "main", "createdAt": "c", "event": "pull_request", "message": "bad", "failedJobs": ["x"],
       "name": "Build", "status": "failed"},
      {"failedJobs": ["lint", 3, "test"], "event": " "},
      {}]})");
  EXPECT_EQ(json(status_ci_human_rows(ci)), json_of(R"([
      {"branch": "main", "createdAt": "c", "event": "Pull Request", "message": "bad", "name": "Build",
       "status": "failed"},
      {"branch": null, "createdAt": null, "event": null, "message": "Failed: lint, test", "name": null,
       "status": null},
      {"branch": null, "createdAt": null, "event": null, "message": null, "name": null, "status": null}])"));
  // Neither the no-repository value nor a "workflowRuns" object gives any rows.
  EXPECT_TRUE(status_ci_human_rows(status_ci_snapshot()).empty());
  EXPECT_TRUE(status_ci_human_rows(json_of(R"({"workflowRuns": {}})")).empty());
}

}  // namespace
}  // namespace ombrel_cli::ombrel
