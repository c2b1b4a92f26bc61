#include "ombrel/api/client.h"

#include <cstdlib>
#include <future>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_info.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ombrel_cli::ombrel::api {
namespace {

using testing::HttpServer;
using Answer = testing::HttpResponse;

// The variables the client reads, cleared for each test and put back after.
class ClientEnvTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {
      "OMBREL_BOT_TOKEN", "OMBREL_API_KEY",  "OMBREL_API_ENDPOINT", "OMBREL_API_URL",
      "OMBREL_WEB_URL",   "OMBREL_PLATFORM_URL", "XDG_CONFIG_HOME"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("XDG_CONFIG_HOME", config_home_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void write_config(std::string_view text) {
    testing::write_file(config_home_.path() / "ombrel-cli" / "config.json", text);
  }

  OmbrelApiClient client_for(const std::string& endpoint, std::optional<std::string> token = "tok",
                             std::chrono::milliseconds timeout = kRequestTimeout) {
    auto client = OmbrelApiClient::from_client_config(
        OmbrelClientConfig{endpoint, "https://web.example", std::move(token), "config"}, timeout);
    EXPECT_TRUE(client);
    return std::move(*client);
  }

  testing::TempDir config_home_;
  HttpServer server_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string error_text(const CliResult<nlohmann::json>& result) {
  return result ? "succeeded" : result.error().message();
}

// A port on 127.0.0.1 that nothing listens on.
uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(ClientEnvTest, SendsMethodTargetBearerAndCompactJsonBody) {
  server_.answer("POST", "/v1/x", Answer::json(R"({"ok": true})", 201));
  OmbrelApiClient client = client_for(server_.base_url());
  ApiRequest request = ApiRequest::post("/v1/x?keep=1", nlohmann::json{{"n", "5"}, {"m", 5}, {"ok", true}})
                           .with_query("q", "a b&c")
                           .with_query("state", "");

  auto answer = client.request_json(request);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, (nlohmann::json{{"ok", true}}));

  ASSERT_EQ(server_.request_count(), 1u);
  const testing::HttpRequest got = server_.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/x?keep=1&q=a+b%26c");
  EXPECT_EQ(got.body, R"({"m":5,"n":"5","ok":true})");
  EXPECT_EQ(got.header("Authorization"), "Bearer tok");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_FALSE(got.header("Expect"));
  EXPECT_FALSE(got.header("User-Agent"));
}

TEST_F(ClientEnvTest, SendsNoTokenHeaderWithoutTokenAndNoContentTypeWithoutBody) {
  server_.answer("GET", "/v1/viewer", Answer::json("{}"));
  server_.answer("POST", "/v1/empty", Answer::json("{}"));
  server_.answer("DELETE", "/v1/item", Answer::json("{}"));
  OmbrelApiClient client = client_for(server_.base_url(), std::nullopt);

  ASSERT_TRUE(client.request_json(ApiRequest::get("v1/viewer")));
  ApiRequest post;
  post.path = "/v1/empty";
  post.method = ApiMethod::Post;
  ASSERT_TRUE(client.request_json(post));
  ApiRequest del;
  del.path = "/v1/item";
  del.method = ApiMethod::Delete;
  ASSERT_TRUE(client.request_json(del));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_FALSE(r.header("Authorization")) << r.method;
    EXPECT_FALSE(r.header("Content-Type")) << r.method;
    EXPECT_EQ(r.body, "") << r.method;
  }
  EXPECT_EQ(requests[0].target, "/v1/viewer");
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
  EXPECT_EQ(requests[2].method, "DELETE");
  // One client, one connection for all three.
  EXPECT_EQ(server_.connection_count(), 1u);
}

TEST_F(ClientEnvTest, SendsTheBodyOfAGet) {
  server_.answer("GET", "/v1/search", Answer::json("[]"));
  ApiRequest request = ApiRequest::get("/v1/search");
  request.body = nlohmann::json{{"n", "5"}};
  ASSERT_TRUE(client_for(server_.base_url()).request_json(request));
  const auto got = server_.requests().at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.body, R"({"n":"5"})");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
}

TEST_F(ClientEnvTest, TurnsFailedStatusesIntoErrorsQuotingTheAnswer) {
  server_.answer("GET", "/v1/x", Answer::text("", 404));
  server_.answer("POST", "/v1/y", Answer::text(" oops \n", 500));
  server_.answer("GET", "/v1/moved", Answer::text("", 302).with_header("Location", "/v1/x"));
  server_.answer("GET", "/v1/bad", Answer::text("\xff bad", 400));
  OmbrelApiClient client = client_for(server_.base_url());

  auto not_found = client.request_json(ApiRequest::get("/v1/x").with_query("a", "1"));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind(), OmbrelCliError::Kind::CommandError);
  EXPECT_EQ(error_text(not_found), "GET /v1/x failed: HTTP 404");
  EXPECT_EQ(error_text(client.request_json(ApiRequest::post("/v1/y", nlohmann::json::object()))),
            "POST /v1/y failed: HTTP 500: oops");
  // Redirects are answers, never followed.
  EXPECT_EQ(error_text(client.request_json(ApiRequest::get("/v1/moved"))),
            "GET /v1/moved failed: HTTP 302");
  EXPECT_EQ(server_.requests_to("GET", "/v1/x").size(), 1u);
  EXPECT_EQ(error_text(client.request_json(ApiRequest::get("/v1/bad"))),
            "GET /v1/bad failed: HTTP 400: \xEF\xBF\xBD bad");
}

TEST_F(ClientEnvTest, ReadsEmptyAnswersAsNullAndRefusesOtherNonJson) {
  server_.answer("DELETE", "/v1/gone", Answer::text("", 204));
  server_.answer("GET", "/v1/empty", Answer::text(""));
  server_.answer("GET", "/v1/blank", Answer::text(" \n"));
  server_.answer("GET", "/v1/html", Answer::text("<html>"));
  OmbrelApiClient client = client_for(server_.base_url());

  ApiRequest del;
  del.path = "/v1/gone";
  del.method = ApiMethod::Delete;
  EXPECT_EQ(client.request_json(del).value(), nlohmann::json());
  EXPECT_EQ(client.request_json(ApiRequest::get("/v1/empty")).value(), nlohmann::json());

  auto blank = client.request_json(ApiRequest::get("/v1/blank"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), OmbrelCliError::Kind::JsonError);
  EXPECT_EQ(error_text(blank), "JSON error: EOF while parsing a value at line 2 column 0");
  EXPECT_EQ(error_text(client.request_json(ApiRequest::get("/v1/html"))),
            "JSON error: expected value at line 1 column 1");
}

// A reader of its own gets what parse_json would have got, in the memory of
// the buffer handed in, and its error fails the request as a JsonError.
TEST_F(ClientEnvTest, HandsTheAnswerTextToAnotherReader) {
  server_.answer("GET", "/v1/logs", Answer::json(R"({"stdout": "x"})"));
  server_.answer("GET", "/v1/empty", Answer::text(""));
  server_.answer("GET", "/v1/bad", Answer::text("oops", 502));
  OmbrelApiClient client = client_for(server_.base_url());

  std::string seen;
  const auto keep = [&seen](std::string text) -> std::optional<JsonError> {
    seen = std::move(text);
    return std::nullopt;
  };
  std::string buffer;
  buffer.reserve(4096);
  const char* memory = buffer.data();
  ASSERT_TRUE(client.request_read(ApiRequest::get("/v1/logs"), keep, std::move(buffer)));
  EXPECT_EQ(seen, R"({"stdout": "x"})");
  EXPECT_EQ(seen.data(), memory);

  ASSERT_TRUE(client.request_read(ApiRequest::get("/v1/empty"), keep, "left over"));
  EXPECT_EQ(seen, "null");

  const auto refuse = [](std::string text) -> std::optional<JsonError> { return JsonError::at(text, 2, "no"); };
  const auto refused = client.request_read(ApiRequest::get("/v1/logs"), refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), OmbrelCliError::Kind::JsonError);
  EXPECT_EQ(refused.error().message(), "JSON error: no at line 1 column 3");

  const auto failed = client.request_read(ApiRequest::get("/v1/bad"), keep);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "GET /v1/bad failed: HTTP 502: oops");
}

TEST_F(ClientEnvTest, ReportsTransportFailuresByStage) {
  const auto refused = client_for("http://127.0.0.1:" + std::to_string(closed_port()))
                           .request_json(ApiRequest::get("/v1/x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), OmbrelCliError::Kind::CommandError);
  EXPECT_TRUE(error_text(refused).starts_with("request failed: ")) << error_text(refused);

  // An answer cut off inside its headers, and one cut off inside its body.
  Answer head_cut = Answer::text(std::string(100, 'x'));
  head_cut.cut_after = 30;
  server_.answer("GET", "/v1/head-cut", head_cut);
  const auto no_head = client_for(server_.base_url()).request_json(ApiRequest::get("/v1/head-cut"));
  EXPECT_EQ(error_text(no_head),
            "request failed: connection closed before the answer's headers were complete");

  Answer body_cut = Answer::text(std::string(100, 'x'));
  body_cut.cut_after = 120;
  server_.answer("GET", "/v1/body-cut", body_cut);
  const auto partial = client_for(server_.base_url()).request_json(ApiRequest::get("/v1/body-cut"));
  EXPECT_TRUE(error_text(partial).starts_with("failed to read response body: ")) << error_text(partial);
}

// An answer that never ends, success or not, fails as an unreadable body
// naming the limit, long before any time limit.
TEST_F(ClientEnvTest, EndsAnEndlessAnswerAtTheSizeLimit) {
  for (const int status : {200, 502}) {
    SCOPED_TRACE(status);
    Answer endless;
    endless.status = status;
    endless.endless_chunks = 1 << 20;
    server_.answer("GET", "/v1/endless", endless);
    const auto result = client_for(server_.base_url(), "tok", std::chrono::hours(1))
                            .request_json(ApiRequest::get("/v1/endless"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), OmbrelCliError::Kind::CommandError);
    EXPECT_EQ(error_text(result), "failed to read response body: answer larger than 256 MiB");
  }
}

TEST_F(ClientEnvTest, GivesUpAfterTheTotalTimeout) {
  Answer slow = Answer::json("{}");
  slow.delay = std::chrono::seconds(30);
  server_.answer("GET", "/v1/slow", slow);
  const auto result = client_for(server_.base_url(), "tok", std::chrono::milliseconds(300))
                          .request_json(ApiRequest::get("/v1/slow"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(error_text(result).starts_with("request failed: ")) << error_text(result);
  EXPECT_NE(error_text(result).find("timed out"), std::string::npos) << error_text(result);
}

TEST_F(ClientEnvTest, RefusesATokenWithControlCharactersBeforeSending) {
  for (std::string token : {std::string("a\nInjected: 1"), std::string("a\0b", 3), std::string("a\x7f"), std::string("a\tb")}) {
    const auto result = client_for(server_.base_url(), token).request_json(ApiRequest::get("/v1/viewer"));
    ASSERT_FALSE(result);
    EXPECT_EQ(error_text(result),
              "request failed: invalid HTTP header value for Authorization: control character");
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(server_.connection_count(), 0u);
}

TEST_F(ClientEnvTest, RefusesAnInvalidEndpointWithoutSending) {
  ::setenv("OMBREL_API_ENDPOINT", "", 1);
  ::setenv("OMBREL_API_URL", server_.base_url().c_str(), 1);
  auto client = OmbrelApiClient::from_env_and_config();
  ASSERT_TRUE(client);
  const auto result = client->request_json(ApiRequest::get("/v1/viewer"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), OmbrelCliError::Kind::InvalidArguments);
  EXPECT_EQ(error_text(result), "Invalid arguments: invalid URL: relative URL without a base");
  EXPECT_EQ(server_.connection_count(), 0u);
}

TEST_F(ClientEnvTest, SharesOneClientBetweenThreads) {
  server_.answer("GET", "/v1/n", Answer::json("7"));
  const OmbrelApiClient client = client_for(server_.base_url());
  std::vector<std::future<CliResult<nlohmann::json>>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(std::launch::async, [&client] { return client.request_json(ApiRequest::get("/v1/n")); }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get().value(), 7);
  EXPECT_EQ(server_.request_count(), 8u);
}

TEST_F(ClientEnvTest, SendsRequestsTogetherAndGivesEachItsOwnOutcomeInOrder) {
  // Each answer waits until all three requests are in: one that went out
  // only after another's answer would hold the batch up to the guard.
  Answer first = Answer::json(R"({"n": 1})");
  first.after_requests = 3;
  Answer broken = Answer::text("  broken\n", 500);
  broken.after_requests = 3;
  Answer long_one = Answer::json(R"({"keep": [1, 2], "drop": "x"})");
  long_one.after_requests = 3;
  server_.answer("GET", "/v1/first", first);
  server_.answer("GET", "/v1/broken", broken);
  server_.answer("GET", "/v1/long", long_one);

  static constexpr JsonKeep kWhole{.whole = true};
  static constexpr JsonKeepMember kKeepMembers[] = {{"keep", &kWhole}};
  static constexpr JsonKeep kKeepOnly{.members = kKeepMembers};
  const ApiRequest requests[] = {ApiRequest::get("/v1/first"), ApiRequest::get("/v1/broken"),
                                 ApiRequest::get("/v1/long")};
  const JsonKeep* const keeps[] = {nullptr, nullptr, &kKeepOnly};
  const auto outcomes = client_for(server_.base_url()).request_json_all(requests, keeps);

  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].value(), nlohmann::json::parse(R"({"n": 1})"));
  EXPECT_EQ(error_text(outcomes[1]), "GET /v1/broken failed: HTTP 500: broken");
  EXPECT_EQ(outcomes[2].value(), nlohmann::json::parse(R"({"keep": [1, 2]})"));
  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 3u);
  for (const auto& request : received) {
    EXPECT_EQ(request.answered_before, 0u) << request.target << " came after an answer";
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
  }
}

TEST_F(ClientEnvTest, LaterRequestsReuseTheConnectionsOfRequestsSentTogether) {
  Answer held = Answer::json("7");
  held.after_requests = 2;
  server_.answer("GET", "/v1/n", held);
  const OmbrelApiClient client = client_for(server_.base_url());
  const ApiRequest pair[] = {ApiRequest::get("/v1/n"), ApiRequest::get("/v1/n")};
  for (const auto& outcome : client.request_json_all(pair)) EXPECT_EQ(outcome.value(), 7);
  EXPECT_EQ(client.request_json(ApiRequest::get("/v1/n")).value(), 7);
  EXPECT_EQ(client.request_json(ApiRequest::get("/v1/n")).value(), 7);
  EXPECT_EQ(server_.request_count(), 4u);
  EXPECT_EQ(server_.connection_count(), 2u);
}

TEST_F(ClientEnvTest, PicksTheFirstNonBlankTokenWithItsLabel) {
  write_config(R"({"apiKey": "from-config"})");
  auto token_of = [] {
    auto client = OmbrelApiClient::from_env_and_config();
    EXPECT_TRUE(client);
    return std::pair{client->token(), client->token_source()};
  };
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(token_of(), (Pair{"from-config", "config"}));
  ::setenv("OMBREL_API_KEY", " key ", 1);
  EXPECT_EQ(token_of(), (Pair{" key ", "OMBREL_API_KEY"}));
  ::setenv("OMBREL_BOT_TOKEN", "bot", 1);
  EXPECT_EQ(token_of(), (Pair{"bot", "OMBREL_BOT_TOKEN"}));
  ::setenv("OMBREL_BOT_TOKEN", " \t\u00a0", 1);
  EXPECT_EQ(token_of(), (Pair{" key ", "OMBREL_API_KEY"}));
  ::setenv("OMBREL_API_KEY", "\xff", 1);
  EXPECT_EQ(token_of(), (Pair{"from-config", "config"}));
  write_config(R"({"apiKey": "  "})");
  EXPECT_EQ(token_of(), (Pair{std::nullopt, std::nullopt}));
  // An unreadable file counts as the defaults.
  write_config(R"({"apiKey": 5})");
  EXPECT_EQ(token_of(), (Pair{std::nullopt, std::nullopt}));
}

TEST_F(ClientEnvTest, ResolvesAddressesFromEnvironmentThenConfigThenBuiltIns) {
  user_config::OmbrelConfig config = user_config::OmbrelConfig::defaults();
  EXPECT_EQ(api_endpoint_from(config), kDefaultApiEndpoint);
  EXPECT_EQ(web_url_from(config), kDefaultWebUrl);

  config.api_endpoint = "https://stored-api";
  config.web_url.reset();
  config.platform_url = "https://stored-platform";
  EXPECT_EQ(api_endpoint_from(config), "https://stored-api");
  EXPECT_EQ(web_url_from(config), "https://stored-platform");
  config.web_url = "https://stored-web/";
  EXPECT_EQ(web_url_from(config), "https://stored-web/");

  ::setenv("OMBREL_API_URL", "https://env-url", 1);
  ::setenv("OMBREL_PLATFORM_URL", "https://env-platform", 1);
  EXPECT_EQ(api_endpoint_from(config), "https://env-url");
  EXPECT_EQ(web_url_from(config), "https://env-platform");
  ::setenv("OMBREL_API_ENDPOINT", "", 1);
  ::setenv("OMBREL_WEB_URL", "https://env-web", 1);
  EXPECT_EQ(api_endpoint_from(config), "");
  EXPECT_EQ(web_url_from(config), "https://env-web");
  ::setenv("OMBREL_API_ENDPOINT", "\xff", 1);
  EXPECT_EQ(api_endpoint_from(config), "https://env-url");
}

TEST_F(ClientEnvTest, BuildsTheSignInRecordAndItsProbeClient) {
  write_config(R"({"webUrl": null, "platformUrl": "https://platform", "apiKey": "old", "telemetry": false})");
  ::setenv("OMBREL_API_URL", "https://ignored", 1);
  user_config::OmbrelConfig record = OmbrelApiClient::resolved_login_config(std::nullopt, std::nullopt);
  EXPECT_EQ(record.api_endpoint, kDefaultApiEndpoint);
  EXPECT_EQ(record.web_url, "https://platform");
  EXPECT_FALSE(record.platform_url);
  EXPECT_EQ(record.api_key, "old");
  EXPECT_EQ(record.telemetry, user_config::SwitchPreference{false});

  record = OmbrelApiClient::resolved_login_config("https://api.given", "https://web.given");
  EXPECT_EQ(record.api_endpoint, "https://api.given");
  EXPECT_EQ(record.web_url, "https://web.given");

  record.api_endpoint.reset();
  record.web_url.reset();
  auto probe = OmbrelApiClient::login_probe_client(record, "key");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->api_endpoint(), kDefaultApiEndpoint);
  EXPECT_EQ(probe->web_url(), kDefaultWebUrl);
  EXPECT_EQ(probe->token(), "key");
  EXPECT_EQ(probe->token_source(), "input");
}

}  // namespace
}  // namespace ombrel_cli::ombrel::api
