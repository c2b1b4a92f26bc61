// `omb automation` and `omb actions dispatch-options` end to end: the built
// binary against the local platform server.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

using std::chrono::milliseconds;

// Every run goes to this test's server with the key "k".
class AutomationCommandTest : public ::testing::Test {
 protected:
  AutomationCommandTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
  }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(AutomationCommandTest, RunsSendsBothRequestsBeforeEitherIsAnswered) {
  // Each answer waits two seconds: had the requests gone out one after the
  // other, the second would arrive only after the first was answered.
  HttpResponse runs = HttpResponse::json(R"({"items": [{"id": "r1"}, {"id": "r2", "automationName": null}]})");
  // Both answers are held for two seconds, so the timing below can tell concurrent requests from
  // sequential ones.
  runs.delay = milliseconds(2000);
  HttpResponse automation = HttpResponse::json(R"({"automation": {"name": " Nightly "}})");
  automation.delay = milliseconds(2000);
  server_.answer("GET", "/v1/automations/42/runs", runs);
  server_.answer("GET", "/v1/automations/42", automation);

  // omb runs on another thread, so the test can watch requests arrive while omb is still waiting.
  // --limit 0 is sent as limit=0.
  auto run = std::async(std::launch::async, [&] { return omb_.run({"automation", "runs", "42", "--limit", "0", "--json"}); });
  ASSERT_TRUE(server_.wait_for_requests(1));
  // 1500 ms is shorter than the 2000 ms delay, so seeing a second request within it means it did
  // not wait for the first answer.
  EXPECT_TRUE(server_.wait_for_requests(2, milliseconds(1500))) << "the second request waited for the first answer";
  OmbResult r = run.get();
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Each run gains automationId from the argument and automationName from the record, trimmed ("
  // Nightly " becomes "Nightly"). r2's explicit null stays null.
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes), nlohmann::json::parse(R"({"items": [
      {"id": "r1", "automationId": "42", "automationName": "Nightly"},
      {"id": "r2", "automationId": "42", "automationName": null}]})"));
  ASSERT_EQ(server_.requests_to("GET", "/v1/automations/42/runs").size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/automations/42/runs")[0].query(), "limit=0");
}

TEST_F(AutomationCommandTest, RunsReportsTheRunsErrorFirst) {
  // Both requests fail. The runs error is the one reported, although both requests were sent.
  server_.answer("GET", "/v1/automations/42/runs", HttpResponse::text("gone", 404));
  server_.answer("GET", "/v1/automations/42", HttpResponse::text("down", 500));
  OmbResult r = omb_.run({"automation", "runs", "42"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/automations/42/runs failed: HTTP 404: gone"));
  EXPECT_EQ(server_.request_count(), 2u);

  // Once the runs request succeeds, the automation request's 500 becomes the error.
  server_.answer("GET", "/v1/automations/42/runs", HttpResponse::json("[]"));
  r = omb_.run({"automation", "runs", "42"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("GET /v1/automations/42 failed: HTTP 500: down"));
}

TEST_F(AutomationCommandTest, EnableWritesTheRecordBackWithTheWrapperTriggers) {
  // The record sits under "automation", with a separate top-level "triggers".
  server_.answer("GET", "/v1/automations/42", HttpResponse::json(R"({
      "automation": {"id": "42", "botId": "b1", "name": "Nightly", "definition": {"steps": [1]},
                     "enabled": false, "createdAt": "2024-01-01T00:00:00Z", "triggers": ["inner"]},
      "triggers": [{"cron": "0 0 * * *"}]})"));
  server_.answer("PUT", "/v1/automations/42", HttpResponse::text(""));
  OmbResult r = omb_.run({"automation", "enable", "42", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "null\n");
  // The PUT body takes the outer triggers rather than the record's ["inner"]. It leaves out id and
  // createdAt, sets enabled to true, and adds description as null since the record has none. The
  // empty PUT answer prints null.
  const auto puts = server_.requests_to("PUT", "/v1/automations/42");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body,
            R"({"botId":"b1","definition":{"steps":[1]},"description":null,"enabled":true,"name":"Nightly",)"
            R"("triggers":[{"cron":"0 0 * * *"}]})");
  EXPECT_EQ(puts[0].header("Content-Type"), "application/json");
}

TEST_F(AutomationCommandTest, DisableRefusesAnAnswerWithoutTriggersBesideTheRecord) {
  // Without a top-level "triggers" the command stops after the GET; the record's own triggers do
  // not count, and no PUT is sent.
  server_.answer("GET", "/v1/automations/42", HttpResponse::json(R"({
      "automation": {"botId": "b1", "name": "Nightly", "definition": {}, "triggers": []}})"));
  OmbResult r = omb_.run({"automation", "disable", "42"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("automation 42 response did not include triggers"));
  EXPECT_TRUE(server_.requests_to("PUT", "/v1/automations/42").empty());
}

TEST_F(AutomationCommandTest, ListNamesRecordsAndSendsTheAccountOnlyWhenGiven) {
  // A blank name ("   ") is replaced by automationName. A record with neither name gets name null.
  server_.answer("GET", "/v1/automations",
                 HttpResponse::json(R"({"items": [{"name": "   ", "automationName": "Nightly"}, {"id": 2}]})"));
  // An empty --account is left out of the query. "acme co" is form-encoded as acme+co.
  OmbResult r = omb_.run({"automation", "list", "--account", "", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes),
            nlohmann::json::parse(R"({"items": [{"name": "Nightly", "automationName": "Nightly"},
                                                {"id": 2, "name": null}]})"));
  ASSERT_EQ(omb_.run({"automation", "list", "--account", "acme co", "--json"}).exit_code(), 0);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/automations");
  EXPECT_EQ(requests[1].target, "/v1/automations?account=acme+co");
}

TEST_F(AutomationCommandTest, AutomationIdsNeverChangeTheRequestPath) {
  // The id "../x" is percent-encoded into one path segment, "..%2Fx". The answer has no triggers,
  // so enable fails after the GET.
  server_.answer("GET", "/v1/automations/..%2Fx", HttpResponse::json(R"({"botId": 1, "name": 2, "definition": 3})"));
  OmbResult r = omb_.run({"automation", "enable", "../x"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("automation ../x response did not include triggers"));
  EXPECT_EQ(server_.requests().at(0).target, "/v1/automations/..%2Fx");

  // "." is refused before sending, so the request count stays at 1.
  r = omb_.run({"automation", "runs", "."});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stderr_bytes, error_line("Invalid arguments: invalid path segment: \".\""));
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(AutomationCommandTest, DispatchOptionsAsksForTheRef) {
  server_.answer("GET", "/v1/repositories/acme/widgets/actions/dispatch-options",
                 HttpResponse::json(R"({"workflows": [{"path": ".ombrel/deploy.yml", "inputs": []}]})"));
  OmbResult r = omb_.run({"actions", "dispatch-options", "--ref", "main", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(nlohmann::json::parse(r.stdout_bytes)["workflows"][0]["path"], ".ombrel/deploy.yml");
  // An empty --ref adds no ref parameter to the target.
  ASSERT_EQ(omb_.run({"actions", "dispatch-options", "--ref", "", "-R", "acme/widgets"}).exit_code(), 0);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/repositories/acme/widgets/actions/dispatch-options?ref=main");
  EXPECT_EQ(requests[1].target, "/v1/repositories/acme/widgets/actions/dispatch-options");
}

}  // namespace
}  // namespace ombrel_cli::testing
