/*
 * Tests the row builders and document helpers on parsed JSON, then runs pull_request_checks
 * against a local HTTP server. The server tests fix which requests are made, in what order, and
 * which failures are fatal. The fixture builds a client aimed at the server and registers a
 * successful status answer for pull 12. A test can override any path's answer before a call, and
 * the server's request log shows what went out, including requests from earlier calls in the same
 * test.
 */
#include "ombrel/pr/pr_checks.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/http_server.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using testing::HttpResponse;
using testing::HttpServer;

// Wraps the rows in one JSON array so that a whole list compares in a single expectation.
json rows_of(const std::vector<json>& rows) { return json(rows); }

TEST(CheckRunRows, CopiesMembersAndPrefersAConclusion) {
  // Four runs. Conclusion beats status, an empty conclusion falls back to status, non-string
  // members are copied as they are, and a non-object element yields an all-null row.
  const json status = json::parse(R"({"checkRuns": [
      {"name": "build", "conclusion": "success", "status": "completed", "required": true,
       "startedAt": "s", "started_at": "x", "completed_at": "c"},
      {"name": "lint", "conclusion": "", "status": "in_progress", "finishedAt": null, "completedAt": "c"},
      {"name": 7, "conclusion": null, "status": {"odd": 1}},
      "not an object"]})");
  // For build, startedAt wins over started_at and completed_at serves as finishedAt. For lint, the
  // present null finishedAt wins over completedAt.
  EXPECT_EQ(rows_of(check_run_rows(status)), json::parse(R"([
      {"finishedAt": "c", "name": "build", "required": true, "source": "CI", "startedAt": "s", "status": "success"},
      {"finishedAt": null, "name": "lint", "required": null, "source": "CI", "startedAt": null, "status": "in_progress"},
      {"finishedAt": null, "name": 7, "required": null, "source": "CI", "startedAt": null, "status": {"odd": 1}},
      {"finishedAt": null, "name": null, "required": null, "source": "CI", "startedAt": null, "status": null}])"));
}

// checkRuns wins whenever it is present, even empty or an object, so check_runs is ignored then. A
// top-level array yields no rows.
TEST(CheckRunRows, WhichListIsRead) {
  EXPECT_TRUE(check_run_rows(json::parse(R"({"checkRuns": [], "check_runs": [{"name": "a"}]})")).empty());
  EXPECT_TRUE(check_run_rows(json::parse(R"({"checkRuns": {}, "check_runs": [{"name": "a"}]})")).empty());
  EXPECT_EQ(check_run_rows(json::parse(R"({"check_runs": [{"name": "a"}]})")).at(0)["name"], "a");
  EXPECT_TRUE(check_run_rows(json::parse(R"([{"name": "a"}])")).empty());
}

TEST(ExtractRepositoryId, TopThenRepositoryThenDetail) {
  struct Case {
    const char* answer;
    std::optional<std::string> id;
  };
  // A blank repositoryId " " is passed over for repository_id 5, which comes back as the text "5".
  // A boolean id and a top-level array both give no id.
  const Case cases[] = {
      {R"({"repositoryId": "r1", "repository": {"id": 2}})", "r1"},
      {R"({"repositoryId": " ", "repository_id": 5})", "5"},
      {R"({"repository": {"id": 7}})", "7"},
      {R"({"detail": {"repository": {"id": 7}}})", "7"},
      {R"({"detail": {"detail": {"repository_id": "deep"}}})", "deep"},
      {R"({"repository": {"name": "x"}, "detail": {"repositoryId": 3}})", "3"},
      {R"({"repositoryId": true})", std::nullopt},
      {R"([{"repositoryId": 1}])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_repository_id(json::parse(c.answer)), c.id) << c.answer;
}

TEST(RelatedAutomationRuns, EveryConditionMustHold) {
  // Three runs match. The first has a plain number. The second has a "+12" string, a kind nested
  // under "trigger" and the numeric automation id 4. The third has an unreadable camelCase target
  // "12x", so the snake_case "12" is used. Each other run breaks one condition: the "07" id, a
  // sign, a fraction, another number, the kind's case, a kind suffix, or a blank automation id.
  const json runs = json::parse(R"({"runs": [
      {"id": "ok-number", "repositoryId": 7, "triggerTargetNumber": 12, "triggerTargetKind": "pull", "automationId": "a"},
      {"id": "ok-string", "repositoryId": 7, "triggerTargetNumber": "+12", "trigger": {"triggerTargetKind": "pull_request"}, "automation_id": 4},
      {"id": "ok-fallback", "repository_id": 7, "triggerTargetNumber": "12x", "trigger_target_number": "12", "trigger_target_kind": "pull-request", "automationId": "a"},
      {"id": "zero-seven", "repositoryId": "07", "triggerTargetNumber": 12, "triggerTargetKind": "pull", "automationId": "a"},
      {"id": "minus", "repositoryId": 7, "triggerTargetNumber": "-12", "triggerTargetKind": "pull", "automationId": "a"},
      {"id": "fraction", "repositoryId": 7, "triggerTargetNumber": "12.0", "triggerTargetKind": "pull", "automationId": "a"},
      {"id": "other-number", "repositoryId": 7, "triggerTargetNumber": 13, "triggerTargetKind": "pull", "automationId": "a"},
      {"id": "kind-case", "repositoryId": 7, "triggerTargetNumber": 12, "triggerTargetKind": "Pull", "automationId": "a"},
      {"id": "kind-suffix", "repositoryId": 7, "triggerTargetNumber": 12, "triggerTargetKind": "pulls", "automationId": "a"},
      {"id": "no-automation", "repositoryId": 7, "triggerTargetNumber": 12, "triggerTargetKind": "pull", "automationId": " "}]})");
  std::vector<std::string> ids;
  // Collects each returned run's id, so the order is checked as well.
  for (const json* run : related_automation_runs(runs, "7", 12)) ids.push_back((*run)["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"ok-number", "ok-string", "ok-fallback"}));
  // An answer with no item list gives no runs.
  EXPECT_TRUE(related_automation_runs(json::parse(R"({"message": "none"})"), "7", 12).empty());
}

TEST(AutomationRunRows, LabelFromTheListElseFallback) {
  const json runs = json::parse(R"([
      {"automationId": "a1", "status": "running", "started_at": "s"},
      {"automation_id": 2, "finishedAt": "f", "finished_at": "g"},
      {"automationId": "a3"}])");
  const std::vector<const json*> related = {&runs[0], &runs[1], &runs[2]};
  // For a1, the first item has a blank name, so the second item's nested display name is used,
  // trimmed. Automation 2 matches by numeric id and takes a bot handle. a3 has no item and gets
  // the fallback.
  const json automations = json::parse(R"({"items": [
      {"id": "a1", "name": "  "}, {"id": "a1", "automation": {"displayName": " Review bot "}},
      {"id": 2, "bot": {"handle": "triage"}}]})");
  EXPECT_EQ(rows_of(automation_run_rows(related, &automations)), json::parse(R"([
      {"automationId": "a1", "finishedAt": null, "name": "Review bot", "required": null, "source": "Automation", "startedAt": "s", "status": "running"},
      {"automationId": "2", "finishedAt": "f", "name": "triage", "required": null, "source": "Automation", "startedAt": null, "status": null},
      {"automationId": "a3", "finishedAt": null, "name": "Automation a3", "required": null, "source": "Automation", "startedAt": null, "status": null}])"));
  // With no automations list, every row gets the fallback label.
  EXPECT_EQ(automation_run_rows(related, nullptr)[0]["name"], "Automation a1");
}

TEST(PullRequestDocument, DetailBodyAndCopiedArrays) {
  const json wrapped = json::parse(R"({"detail": {"number": 1, "body": "from detail"}, "body": "outer",
      "reviews": [1], "checks": ["old"], "pullRequest": ["copied"], "meta": {"a": 1}})");
  // With a detail object, detail supplies the pull request and the body. Only array members other
  // than detail are copied, so meta is dropped. The copied pullRequest replaces the detail object,
  // and "checks" holds the new rows.
  EXPECT_EQ(pull_request_detail(wrapped), wrapped["detail"]);
  EXPECT_EQ(pull_request_body(wrapped), "from detail");
  EXPECT_EQ(pull_request_human_response(wrapped, pull_request_detail(wrapped), {json{{"name", "ci"}}}),
            json::parse(R"({"pullRequest": ["copied"], "reviews": [1], "checks": [{"name": "ci"}]})"));

  // Without detail, no member is copied and a non-string body gives none. A detail that is not an
  // object makes the body come from the top level.
  const json plain = json::parse(R"({"number": 2, "body": 5, "reviews": [1]})");
  EXPECT_EQ(pull_request_detail(plain), plain);
  EXPECT_EQ(pull_request_body(plain), std::nullopt);
  EXPECT_EQ(pull_request_human_response(plain, plain, {}), (json{{"pullRequest", plain}, {"checks", json::array()}}));
  EXPECT_EQ(pull_request_body(json::parse(R"({"detail": "text", "body": "outer"})")), "outer");
}

class PullRequestChecksTest : public ::testing::Test {
 protected:
  // The client is built from the server's base URL, with its other config fields empty or unset.
  // The status of pull 12 answers with one check run unless a test overrides it.
  PullRequestChecksTest()
      : client_(api::OmbrelApiClient::from_client_config({server_.base_url(), "", std::nullopt, std::nullopt}).value()),
        repo_{"acme", "widgets", "/v1/repositories/acme/widgets"} {
    server_.answer("GET", "/v1/repositories/acme/widgets/pulls/12/status",
                   HttpResponse::json(R"({"checkRuns": [{"name": "build", "status": "done"}]})"));
  }

  // Request targets in the order the server got them, query strings included.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

  HttpServer server_;
  api::OmbrelApiClient client_;
  PrRepo repo_;
};

TEST_F(PullRequestChecksTest, StatusFailureIsFatal) {
  // The status error is the result, and its text carries the method, path, HTTP code and response
  // body.
  server_.answer("GET", "/v1/repositories/acme/widgets/pulls/12/status", HttpResponse::text("no", 500));
  auto checks = pull_request_checks(client_, repo_, 12, json::object());
  ASSERT_FALSE(checks);
  EXPECT_EQ(checks.error().message(), "GET /v1/repositories/acme/widgets/pulls/12/status failed: HTTP 500: no");
}

// The {"number": 12} answer has no repository id, so the repository is fetched after the status.
// Runs with limit=100 come next, then automations, and the automation row follows the CI row.
TEST_F(PullRequestChecksTest, RepositoryLookupThenRunsThenAutomations) {
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::json(R"({"id": 7})"));
  server_.answer("GET", "/v1/ai/runs", HttpResponse::json(R"({"runs": [
      {"repositoryId": 7, "triggerTargetNumber": 12, "triggerTargetKind": "pull", "automationId": "a1", "status": "ok"}]})"));
  server_.answer("GET", "/v1/automations", HttpResponse::json(R"({"items": [{"id": "a1", "name": "Reviewer"}]})"));
  const auto checks = pull_request_checks(client_, repo_, 12, json::parse(R"({"number": 12})")).value();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[1]["name"], "Reviewer");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/repositories/acme/widgets/pulls/12/status",
                                               "/v1/repositories/acme/widgets", "/v1/ai/runs?limit=100",
                                               "/v1/automations"}));
}

TEST_F(PullRequestChecksTest, FailuresAfterTheStatusOnlyDropRows) {
  // A known repository id skips the repository request; failed runs give
  // check rows only.
  server_.answer("GET", "/v1/ai/runs", HttpResponse::text("down", 503));
  // repositoryId 7 in the answer skips the repository request, and the failing runs request leaves
  // only the CI row.
  auto checks = pull_request_checks(client_, repo_, 12, json::parse(R"({"repositoryId": 7})")).value();
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/repositories/acme/widgets/pulls/12/status", "/v1/ai/runs?limit=100"}));

  // No related run: no automations request. A failed repository request: no runs request.
  server_.answer("GET", "/v1/ai/runs", HttpResponse::json(R"({"runs": []})"));
  checks = pull_request_checks(client_, repo_, 12, json::parse(R"({"repositoryId": 7})")).value();
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_TRUE(server_.requests_to("GET", "/v1/automations").empty());
  // An empty answer forces a repository request. Its 404 ends the lookup, so it is the last
  // request made.
  server_.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::text("", 404));
  checks = pull_request_checks(client_, repo_, 12, json::object()).value();
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(server_.requests().back().target, "/v1/repositories/acme/widgets");

  // A failed automations request gives the fallback label.
  server_.answer("GET", "/v1/ai/runs", HttpResponse::json(R"([
      {"repositoryId": "7", "triggerTargetNumber": 12, "triggerTargetKind": "pull", "automationId": "a9"}])"));
  // Runs now arrive as a bare array with the string id "7". The failing automations request leaves
  // the fallback label.
  server_.answer("GET", "/v1/automations", HttpResponse::text("", 500));
  checks = pull_request_checks(client_, repo_, 12, json::parse(R"({"repositoryId": "7"})")).value();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[1]["name"], "Automation a9");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
