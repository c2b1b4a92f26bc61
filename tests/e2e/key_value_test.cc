// Actions secrets and variables end to end: `actions secret|variable` and
// `org secret|variable`, the built omb against the local platform server.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// Collection paths: repository secrets for acme/widgets, and organisation secrets and variables
// for team.
constexpr const char* kRepoSecrets = "/v1/repositories/acme/widgets/actions/secrets";
constexpr const char* kOrgSecrets = "/v1/orgs/team/actions/secrets";
constexpr const char* kOrgVariables = "/v1/orgs/team/actions/variables";

using Lines = std::vector<std::string>;

// "METHOD target body" of every request, in order.
Lines request_lines(const HttpServer& server) {
  Lines lines;
  for (const HttpRequest& r : server.requests()) {
    lines.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
  }
  return lines;
}

class KeyValueTest : public ::testing::Test {
 protected:
  KeyValueTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
  }

  // Request lines seen by the fixture's server; the table test uses its own servers and calls
  // request_lines directly.
  Lines sent() const { return request_lines(server_); }

  HttpServer server_;
  OmbRunner omb_;
};

TEST_F(KeyValueTest, SetSendsTheRequestsOfItsScopeAndKind) {
  // listing is the answer to the GET of collection; requests are the exact request lines expected,
  // in order.
  struct Case {
    std::vector<std::string> args;
    const char* collection;
    const char* listing;
    Lines requests;
  };
  // Listings come in several shapes: an items object, a bare array, and data.variables keyed by
  // "key" instead of "name". A match is found in each shape.
  const Case cases[] = {
      // An existing repository secret is changed in place; a slash in NAME
      // is escaped in the path and sent as typed in the body.
      {{"actions", "secret", "set", "DEPLOY/key", "v1", "-R", "acme/widgets"},
       kRepoSecrets,
       R"({"items": [{"name": "deploy/KEY"}]})",
       {std::string("GET ") + kRepoSecrets, std::string("PATCH ") + kRepoSecrets + "/DEPLOY%2Fkey {\"secret\":\"v1\"}"}},
      {{"actions", "secret", "set", "NEW", "v1", "-R", "acme/widgets"},
       kRepoSecrets,
       R"({"items": []})",
       {std::string("GET ") + kRepoSecrets, std::string("POST ") + kRepoSecrets + R"( {"name":"NEW","secret":"v1"})"}},
      // --org wins over -R, and no git runs (the directory is no checkout).
      {{"actions", "variable", "set", "level", "3", "-R", "acme/widgets", "--org", "team"},
       kOrgVariables,
       R"([{"name": "LEVEL"}])",
       {std::string("GET ") + kOrgVariables, std::string("PATCH ") + kOrgVariables + R"(/level {"value":"3"})"}},
      {{"org", "variable", "team", "set", "LEVEL", "3"},
       kOrgVariables,
       R"({"data": {"variables": [{"key": "OTHER"}]}})",
       {std::string("GET ") + kOrgVariables, std::string("POST ") + kOrgVariables + R"( {"name":"LEVEL","value":"3"})"}},
      // An organisation secret is deleted and made anew.
      {{"org", "secret", "team", "set", "TOKEN", "v2"},
       kOrgSecrets,
       R"([{"name": "token"}])",
       {std::string("GET ") + kOrgSecrets, std::string("DELETE ") + kOrgSecrets + "/TOKEN",
        std::string("POST ") + kOrgSecrets + R"( {"name":"TOKEN","secret":"v2"})"}},
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps each case's request log apart. omb_ is re-pointed at it and is
    // not pointed back at server_.
    HttpServer server;
    omb_.set_env("OMBREL_API_URL", server.base_url());
    server.answer("GET", c.collection, HttpResponse::json(c.listing));
    // Every request besides the listing GET gets {"ok": true}, so standard output shows the answer
    // to the last write.
    server.set_default(HttpResponse::json(R"({"ok": true})"));
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    OmbResult r = omb_.run(args);
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "{\n  \"ok\": true\n}\n");
    // c.args[3] labels the failing row in the message.
    EXPECT_EQ(request_lines(server), c.requests) << c.args[3];
  }
}

TEST_F(KeyValueTest, GetMatchesIgnoringCaseAndElseSaysNotFound) {
  // The stored name is in upper case, and the lookup "api_token" matches it ignoring case.
  server_.answer("GET", kOrgSecrets, HttpResponse::json(R"({"items": [{"name": "API_TOKEN", "url": "x/pull/1"}]})"));
  OmbResult r = omb_.run({"org", "secret", "team", "get", "api_token", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The url in the output reads "x/pulls/1" where the server sent "x/pull/1".
  EXPECT_EQ(r.stdout_bytes, "{\n  \"name\": \"API_TOKEN\",\n  \"url\": \"x/pulls/1\"\n}\n");

  // "API-TOKEN" differs by a hyphen as well as case, so no entry matches. The reply then reports
  // found false, the name asked for, and the whole listing.
  r = omb_.run({"org", "secret", "team", "get", "API-TOKEN", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes,
            "{\n  \"found\": false,\n  \"items\": {\n    \"items\": [\n      {\n        \"name\": \"API_TOKEN\",\n"
            "        \"url\": \"x/pulls/1\"\n      }\n    ]\n  },\n  \"name\": \"API-TOKEN\"\n}\n");
  // Each get makes just the one listing GET.
  EXPECT_EQ(sent(), (Lines{std::string("GET ") + kOrgSecrets, std::string("GET ") + kOrgSecrets}));
}

TEST_F(KeyValueTest, AValueFromAPipeLosesOneFinalLineEnd) {
  server_.answer("GET", kOrgSecrets, HttpResponse::json("[]"));
  server_.answer("POST", kOrgSecrets, HttpResponse::json(R"({"name": "TOKEN"})"));
  OmbRunOptions options;
  // Two lines, each ending in a newline; only the last newline is dropped from the value.
  options.stdin_bytes = "line one\nline two\n";
  OmbResult r = omb_.run({"org", "secret", "team", "set", "TOKEN", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stderr_bytes, "");
  // The secret value appears nowhere in the output.
  EXPECT_EQ(r.stdout_bytes.find("line"), std::string::npos) << r.stdout_bytes;
  EXPECT_EQ(sent().back(), std::string("POST ") + kOrgSecrets + R"( {"name":"TOKEN","secret":"line one\nline two"})");
}

TEST_F(KeyValueTest, AValueTypedAtATerminalIsPromptedForAndNotEchoed) {
  server_.answer("GET", kOrgSecrets, HttpResponse::json("[]"));
  server_.answer("POST", kOrgSecrets, HttpResponse::json(R"({"created": true})"));
  // Under a pseudo-terminal, omb prompts for the value instead of reading it as piped input.
  PtyDriver pty = omb_.start_pty({"org", "secret", "team", "set", "TOKEN", "--json"});
  ASSERT_TRUE(pty.wait_for_output("Value for TOKEN: ")) << pty.output();
  // "\r" ends the line the way Enter does on a terminal.
  pty.write("hunter2\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  // The typed value is absent from everything the terminal showed, so it was not echoed.
  EXPECT_EQ(pty.output().find("hunter2"), std::string::npos) << "the value was echoed: " << pty.output();
  EXPECT_EQ(sent().back(), std::string("POST ") + kOrgSecrets + R"( {"name":"TOKEN","secret":"hunter2"})");
}

TEST_F(KeyValueTest, AFailedReCreationSaysTheSecretIsGone) {
  server_.answer("GET", kOrgSecrets, HttpResponse::json(R"([{"name": "TOKEN"}])"));
  // An existing TOKEN means delete then re-create. Here the delete succeeds but the POST gets HTTP
  // 500.
  server_.answer("DELETE", std::string(kOrgSecrets) + "/TOKEN", HttpResponse::json(""));
  server_.answer("POST", kOrgSecrets, HttpResponse::text("quota", 500));
  OmbResult r = omb_.run({"actions", "secret", "set", "TOKEN", "v", "--org", "team"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  // The message says the secret is gone and carries the failed method, path, status and response
  // text.
  EXPECT_EQ(r.stderr_bytes,
            error_line("secret TOKEN was deleted but could not be re-created: POST /v1/orgs/team/actions/secrets "
                       "failed: HTTP 500: quota"));
}

TEST_F(KeyValueTest, ListAndDeleteOneRequestEach) {
  server_.answer("GET", kRepoSecrets, HttpResponse::json(R"({"items": []})"));
  // The space in "A B" is escaped as %20 in the path.
  server_.answer("DELETE", std::string(kRepoSecrets) + "/A%20B", HttpResponse::json(""));
  OmbResult r = omb_.run({"actions", "secret", "list", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "{\n  \"items\": []\n}\n");
  r = omb_.run({"actions", "secret", "delete", "A B", "-R", "acme/widgets", "--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // With --json an empty delete answer prints as null; without it, as "No data.".
  EXPECT_EQ(r.stdout_bytes, "null\n");
  r = omb_.run({"actions", "secret", "delete", "A B", "-R", "acme/widgets"});
  EXPECT_EQ(r.stdout_bytes, "No data.\n");
}

TEST_F(KeyValueTest, BadNamesAndMissingRepositoriesSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // "." and ".." are refused as path segments, whether given as the org or as the key. The last
  // row has neither -R nor --org, and the working directory is not a checkout.
  const Case cases[] = {
      {{"org", "secret", "..", "list"}, "Invalid arguments: invalid path segment: \"..\""},
      {{"org", "variable", "team", "delete", "."}, "Invalid arguments: invalid path segment: \".\""},
      {{"actions", "secret", "set", "..", "v", "--org", "team"}, "Invalid arguments: invalid path segment: \"..\""},
      {{"actions", "secret", "list"}, "Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME"},
  };
  for (const Case& c : cases) {
    OmbResult r = omb_.run(c.args);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stderr_bytes, error_line(c.error)) << c.args[2];
  }
  // No row reaches the server, so every check runs before any request.
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace ombrel_cli::testing
