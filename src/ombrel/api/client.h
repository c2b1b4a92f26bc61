// The platform REST client: one per command run, built from the environment
// and config.json, sending ApiRequests with the bearer token and returning
// the answers as JSON values.
//
//   auto client = OmbrelApiClient::from_env_and_config();
//   if (!client) return std::unexpected(client.error());
//   auto repo = repo_path(owner, name);            // encode.h
//   if (!repo) return std::unexpected(repo.error());
//   auto answer = client->request_json(ApiRequest::get(*repo + "/pulls"));
//
// Nothing in a client changes after it is built, so request_json may be
// called from several threads at once; those calls share the client's
// connections. Requests that go out together are better sent with
// request_json_all, from one thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json_reader.h"
#include "error.h"
#include "http/http_client.h"
#include "ombrel/api/request.h"
#include "user_config/config.h"

namespace ombrel_cli::ombrel::api {

// The total time one request may take, from sending until the whole answer
// has been read.
inline constexpr std::chrono::milliseconds kRequestTimeout{120'000};

// Token source labels.
inline constexpr const char* kTokenFromBotEnv = "OMBREL_BOT_TOKEN";
inline constexpr const char* kTokenFromKeyEnv = "OMBREL_API_KEY";
inline constexpr const char* kTokenFromConfig = "config";
inline constexpr const char* kTokenFromInput = "input";

// The inputs of a client.
struct OmbrelClientConfig {
  std::string api_endpoint;                 // the API base URL
  std::string web_url;                      // the platform's web address
  std::optional<std::string> token;         // sent as "Bearer {token}"
  std::optional<std::string> token_source;  // one of the labels above
};

// The API base URL: OMBREL_API_ENDPOINT, else OMBREL_API_URL (each taken when
// set and UTF-8, even when empty), else the record's apiEndpoint, else the
// built-in one. Neither trimmed nor normalised.
std::string api_endpoint_from(const user_config::OmbrelConfig& config);
// The web URL: OMBREL_WEB_URL, else OMBREL_PLATFORM_URL, else webUrl, else
// platformUrl, else the built-in one, by the same rules.
std::string web_url_from(const user_config::OmbrelConfig& config);

class OmbrelApiClient {
 public:
  // The client of every platform command: config.json read (the defaults
  // when it cannot be), addresses by api_endpoint_from and web_url_from, and
  // the token of the first of OMBREL_BOT_TOKEN, OMBREL_API_KEY and apiKey
  // that is set, UTF-8 and not blank (used as stored, untrimmed).
  static CliResult<OmbrelApiClient> from_env_and_config();
  // A client for `config`. `timeout` is kRequestTimeout except in tests.
  // Fails with CommandError "failed to create HTTP client: {}".
  static CliResult<OmbrelApiClient> from_client_config(OmbrelClientConfig config,
                                                       std::chrono::milliseconds timeout = kRequestTimeout);
  // The record `auth login` saves: config.json (or the defaults) with the
  // given addresses, else the stored ones, else webUrl from platformUrl,
  // else the built-in ones; platformUrl cleared. Never fails.
  static user_config::OmbrelConfig resolved_login_config(std::optional<std::string> api_endpoint,
                                                         std::optional<std::string> web_url);
  // A client that tries `key` against the record's addresses (the built-in
  // ones when absent), labelled "input"; the environment is not consulted.
  static CliResult<OmbrelApiClient> login_probe_client(const user_config::OmbrelConfig& config,
                                                       std::string key);

  const std::string& api_endpoint() const { return config_.api_endpoint; }
  const std::string& web_url() const { return config_.web_url; }
  const std::optional<std::string>& token() const { return config_.token; }
  const std::optional<std::string>& token_source() const { return config_.token_source; }

  // Sends `request` and returns its answer as JSON (null for an empty
  // answer). Failures:
  //   InvalidArguments "invalid URL: {}"            nothing sent
  //   CommandError "request failed: {}"              sending, connecting, TLS,
  //                                                  a header with control
  //                                                  characters, the timeout
  //   CommandError "failed to read response body: {}"
  //   CommandError "{METHOD} {path} failed: HTTP {code}[: {trimmed answer}]"
  //   JsonError                                      an answer that is not JSON
  // Records one telemetry event per call, whatever the outcome; of a
  // failure it carries only the JSON reader's message, never the answer.
  // With `keep`, the value holds only what that plan names (parse_json_kept),
  // for an answer of which a few members are read.
  CliResult<nlohmann::json> request_json(const ApiRequest& request, const JsonKeep* keep = nullptr) const;

  // request_json of every request at once: all are sent together from the
  // calling thread, and it returns when all have finished, successfully or
  // not; no failure cancels another request. The outcomes come in the order
  // of `requests`, each as request_json would give it (telemetry included).
  // `keeps`, when given, holds each request's `keep` (null: all of it).
  std::vector<CliResult<nlohmann::json>> request_json_all(std::span<const ApiRequest> requests,
                                                          std::span<const JsonKeep* const> keeps = {}) const;

  // Reads the text of a success answer ("null" for an empty one) in place
  // of parse_json, taking it over; the JsonError when it is not JSON.
  using AnswerReader = std::function<std::optional<JsonError>(std::string text)>;

  // request_json with another reader of the answer, for answers too large
  // to be held as a JSON value when only a few of their members are used:
  // the same request, failures and telemetry. The answer is read into
  // `buffer`'s memory (see http::HttpClient::send), for callers that poll.
  CliResult<> request_read(const ApiRequest& request, const AnswerReader& read, std::string buffer = {}) const;

  // The first part of request_json: the answer's bytes of a success status,
  // without parsing and without telemetry.
  CliResult<std::string> request_bytes_untracked(const ApiRequest& request) const;

 private:
  OmbrelApiClient(OmbrelClientConfig config, http::HttpClient http);

  // The HTTP request of `request` (its URL, token and body), or the error
  // that keeps it from being sent.
  CliResult<http::HttpRequest> http_request(const ApiRequest& request) const;
  // The bytes of a success answer, or the error of the exchange or status.
  static CliResult<std::string> answer_bytes(const ApiRequest& request,
                                             std::expected<http::HttpResponse, http::HttpFailure> response);
  // request_bytes_untracked into `buffer`'s memory.
  CliResult<std::string> send(const ApiRequest& request, std::string buffer = {}) const;
  // The end of request_read: `bytes` read, and the request's telemetry
  // (its time counted from `start`).
  static CliResult<> read_answer(const ApiRequest& request, CliResult<std::string> bytes, const AnswerReader& read,
                                 std::chrono::steady_clock::time_point start);

  OmbrelClientConfig config_;
  http::HttpClient http_;
};

}  // namespace ombrel_cli::ombrel::api
