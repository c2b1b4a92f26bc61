// Usage events end to end: omb-analytics-test (omb with its analytics
// settings from the environment) against a loopback analytics server.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_read.h"
#include "base/json_reader.h"
#include "support/ai_answer.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

class TelemetryTest : public ::testing::Test {
 protected:
  // Uses the analytics test binary. Every upload to /batch gets an empty JSON answer.
  // OMBREL_CLI_TELEMETRY is unset so that an inherited opt-out cannot silence the events.
  // SHELL=/bin/bash is the source of the "bash" shell property.
  TelemetryTest() : omb_(OMB_ANALYTICS_TEST_BINARY) {
    server_.answer("POST", "/batch", HttpResponse::json("{}"));
    omb_.unset_env("OMBREL_CLI_TELEMETRY");
    omb_.set_env("OMB_TEST_ANALYTICS_KEY", "test-key");
    omb_.set_env("OMB_TEST_ANALYTICS_URL", server_.base_url());
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("SHELL", "/bin/bash");
  }

  // Every event uploaded so far, in order.
  std::vector<nlohmann::json> events() const {
    // Reads the server's record of uploads on each call. A body that does not parse is reported
    // and skipped, and each body must carry the key given in the environment.
    std::vector<nlohmann::json> out;
    for (const HttpRequest& r : server_.requests_to("POST", "/batch")) {
      auto body = parse_json(r.body);
      EXPECT_TRUE(body) << r.body;
      if (!body) continue;
      EXPECT_EQ((*body)["api_key"], "test-key");
      for (const auto& e : (*body)["batch"]) out.push_back(e);
    }
    return out;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e["event"].get<std::string>());
    return out;
  }

  // Filters events() on the "event" member. Because events() reads every upload so far, counts add
  // up across runs within one test.
  std::vector<nlohmann::json> named(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events()) {
      if (e["event"] == name) out.push_back(e);
    }
    return out;
  }

  HttpServer server_;
  OmbRunner omb_;
};

// The first run creates the id file and sends cli_install before cli_usage. The second run finds
// the file and sends only cli_usage with the same id.
TEST_F(TelemetryTest, FirstRunInstallsThenLaterRunsOnlyUse) {
  OmbResult r = omb_.run({"--version"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stderr_bytes, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"cli_install", "cli_usage"}));

  auto id = read_regular_file(omb_.config_dir() / "telemetry-id");
  ASSERT_TRUE(id);
  // 36 characters is the length of a UUID in its usual hyphenated text form.
  EXPECT_EQ(id->size(), 36u);
  const nlohmann::json usage = events()[1];
  EXPECT_EQ(usage["distinct_id"], *id);
  const nlohmann::json& p = usage["properties"];
  EXPECT_EQ(p["$process_person_profile"], false);
  EXPECT_EQ(p["cli_version"], "v1.1.7");
  EXPECT_EQ(p["shell"], "bash");
  EXPECT_EQ(p["account_plan"], "unknown");

  r = omb_.run({"--version"});
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"cli_install", "cli_usage", "cli_usage"}));
  EXPECT_EQ(events()[2]["distinct_id"], *id);
}

TEST_F(TelemetryTest, AnIdInAnotherFormIsUsedAsWritten) {
  // The surrounding newlines are not part of the distinct_id, but the braces are. An existing file
  // means no cli_install event.
  omb_.write_config("telemetry-id", "\n{67E55044-10B1-426F-9247-BB680E5FE0C8}\n");
  ASSERT_EQ(omb_.run({"--version"}).exit_code(), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"cli_usage"});
  EXPECT_EQ(events()[0]["distinct_id"], "{67E55044-10B1-426F-9247-BB680E5FE0C8}");
}

TEST_F(TelemetryTest, OffWordsSendNothingAndWriteNoId) {
  // Case and surrounding spaces do not matter, as " No " and "FALSE" show.
  for (const char* word : {"off", " No ", "0", "FALSE"}) {
    SCOPED_TRACE(word);
    OmbResult r = omb_.run({"--version"}, {.env = {{"OMBREL_CLI_TELEMETRY", word}}});
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.stderr_bytes, "");
  }
  // A telemetry setting of "no" in config.json wins over "on" in the environment. Across all five
  // runs nothing is uploaded and no id is written.
  omb_.write_config("config.json", R"({"telemetry":"no"})");
  EXPECT_EQ(omb_.run({"--version"}, {.env = {{"OMBREL_CLI_TELEMETRY", "on"}}}).exit_code(), 0);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(omb_.config_dir() / "telemetry-id"));
}

TEST_F(TelemetryTest, CommandEventCarriesPathAndErrorWord) {
  // Pointing the registry at this loopback address makes "version check" fail with exit code 1.
  // The cli_command event then records the command path with status "error" and the error type
  // "command".
  OmbResult r = omb_.run({"version", "check"}, {.env = {{"OMBREL_UPDATE_NPM_REGISTRY_URL", "http://127.0.0.1:9"}}});
  ASSERT_EQ(r.exit_code(), 1);
  const auto commands = named("cli_command");
  ASSERT_EQ(commands.size(), 1u);
  const nlohmann::json& p = commands[0]["properties"];
  EXPECT_EQ(p["command"], "version check");
  EXPECT_EQ(p["status"], "error");
  EXPECT_EQ(p["error_type"], "command");
  EXPECT_TRUE(p["duration_ms"].is_number_unsigned());
}

// A completion is recorded with the AI provider's error word and text, and
// a command that failed by it with the same word.
TEST_F(TelemetryTest, CompletionsCarryTheProvidersErrorWord) {
  const struct {
    const char* name;
    std::string answer;
    const char* status;
    const char* error_type;
  } cases[] = {
      {"answered", answer_of("`git status`").dump(), "success", "none"},
      {"no text in the answer", R"({"output": []})", "error", "empty_response"},
  };
  // `runs` follows the events added up across cases, since named() sees every earlier upload.
  size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer("POST", "/v1/responses", HttpResponse::json(c.answer));
    // The "n" on standard input is the reply to whatever question ask puts after an answer.
    omb_.run({"ask", "q"}, {.env = {{"OMBREL_AI_OPENAI_ORIGIN", server_.base_url()}, {"OPENAI_API_KEY", "k"}},
                            .stdin_bytes = "n\n"});
    ++runs;
    const auto completions = named("llm_provider_invocation");
    const auto commands = named("cli_command");
    ASSERT_EQ(completions.size(), runs);
    ASSERT_EQ(commands.size(), runs);
    const nlohmann::json& p = completions.back()["properties"];
    EXPECT_EQ(p["status"], c.status);
    EXPECT_EQ(p["error_type"], c.error_type);
    if (std::string_view(c.status) == "error") {
      EXPECT_EQ(p["error_message"], "No completion content in response");
      EXPECT_EQ(commands.back()["properties"]["error_type"], std::string(c.error_type));
    } else {
      EXPECT_FALSE(p.contains("error_message"));
    }
  }
}

TEST_F(TelemetryTest, MistypedSubcommand) {
  // A mistyped command exits with 2 and records the attempted word, not a cli_command event.
  OmbResult r = omb_.run({"prx"});
  EXPECT_EQ(r.exit_code(), 2);
  const auto missing = named("cli_missing_subcommand");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0]["properties"]["attempted_command"], "prx");
  EXPECT_EQ(missing[0]["properties"]["status"], "error");
  EXPECT_TRUE(named("cli_command").empty());
}

TEST_F(TelemetryTest, ApiQueriesAreAnonymisedAndCarryNoServerText) {
  server_.answer("GET", "/v1/repositories/owner/secret-name/pulls/7",
                 HttpResponse::text("secret server text", 500));
  // The endpoint keeps only its first two path segments, so the owner, repository and number are
  // not sent. The server's text is left out as well. The check on every upload below covers both.
  OmbResult r = omb_.run({"api", "/v1/repositories/owner/secret-name/pulls/7", "--json"},
                         {.env = {{"OMBREL_API_KEY", "k"}}});
  EXPECT_EQ(r.exit_code(), 1);
  const auto queries = named("ombrel_api_query");
  ASSERT_EQ(queries.size(), 1u);
  const nlohmann::json& p = queries[0]["properties"];
  EXPECT_EQ(p["method"], "GET");
  EXPECT_EQ(p["endpoint"], "/v1/repositories");
  EXPECT_EQ(p["status"], "error");
  EXPECT_EQ(p["error_type"], "request");
  EXPECT_FALSE(p.contains("error_message"));
  for (const HttpRequest& upload : server_.requests_to("POST", "/batch")) {
    EXPECT_EQ(upload.body.find("secret"), std::string::npos) << upload.body;
  }
}

TEST_F(TelemetryTest, PlanAndTierFromTheViewerInLaterEvents) {
  // "Teams" is recorded as plan "team" with tier "paid". The cli_usage event goes out before the
  // viewer has been read, so it says "unknown".
  server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login":"me","billing":{"subscriptionPlan":"Teams"}})"));
  OmbResult r = omb_.run({"whoami", "--json"}, {.env = {{"OMBREL_API_KEY", "k"}}});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(named("cli_usage")[0]["properties"]["account_plan"], "unknown");
  const auto commands = named("cli_command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["properties"]["account_plan"], "team");
  EXPECT_EQ(commands[0]["properties"]["account_tier"], "paid");
  EXPECT_EQ(named("ombrel_api_query")[0]["properties"]["endpoint"], "/v1/viewer");
}

TEST_F(TelemetryTest, AServerThatNeverAnswersStillLetsTheProcessEnd) {
  // Every request to this server waits 60 seconds. The run must still exit with the version
  // printed, and the server has had its one upload request.
  HttpServer silent;
  HttpResponse never = HttpResponse::json("{}");
  never.delay = std::chrono::seconds(60);
  silent.set_default(never);
  OmbResult r = omb_.run({"--version"}, {.env = {{"OMB_TEST_ANALYTICS_URL", silent.base_url()}}});
  EXPECT_EQ(r.exit_code(), 0);
  // rfind from position 0 matches only at the start, so this checks that standard output begins
  // with "ombrel-cli".
  EXPECT_EQ(r.stdout_bytes.rfind("ombrel-cli", 0), 0u) << r.stdout_bytes;
  EXPECT_EQ(silent.request_count(), 1u);
}

}  // namespace
}  // namespace ombrel_cli::testing
