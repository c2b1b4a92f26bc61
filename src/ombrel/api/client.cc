/*
 * Turns the environment and config.json into a client and sends its requests. A single request
 * goes through request_json, request_read, send, http_request, the HTTP client, answer_bytes and
 * read_answer, which records telemetry and hands the text to a reader. request_json_all builds
 * each request with http_request, sends them together and runs answer_bytes and read_answer as
 * each answer arrives. Address and token choice happen once, in from_env_and_config or
 * login_probe_client, and a built client only reads its config.
 */
#include "ombrel/api/client.h"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/answer_excerpt.h"
#include "base/json_writer.h"
#include "build_info.h"
#include "common/white_space.h"
#include "display/color.h"
#include "telemetry.h"

namespace ombrel_cli::ombrel::api {

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> text_env(const char* name) { return text_variable(process_env_reader(), name); }

// A token candidate counts when it holds something besides white space.
std::optional<std::string> token_candidate(std::optional<std::string> value) {
  if (value && !common::is_blank(*value)) return value;
  return std::nullopt;
}

}  // namespace

std::string api_endpoint_from(const user_config::OmbrelConfig& config) {
  if (auto v = text_env("OMBREL_API_ENDPOINT")) return *v;
  if (auto v = text_env("OMBREL_API_URL")) return *v;
  if (config.api_endpoint) return *config.api_endpoint;
  return kDefaultApiEndpoint;
}

// The stored webUrl beats platformUrl, so platformUrl is read only for records without webUrl.
std::string web_url_from(const user_config::OmbrelConfig& config) {
  if (auto v = text_env("OMBREL_WEB_URL")) return *v;
  if (auto v = text_env("OMBREL_PLATFORM_URL")) return *v;
  if (config.web_url) return *config.web_url;
  if (config.platform_url) return *config.platform_url;
  return kDefaultWebUrl;
}

OmbrelApiClient::OmbrelApiClient(OmbrelClientConfig config, http::HttpClient http)
    : config_(std::move(config)), http_(std::move(http)) {}

CliResult<OmbrelApiClient> OmbrelApiClient::from_env_and_config() {
  const user_config::OmbrelConfig stored = user_config::load_config_or_default();
  OmbrelClientConfig config;
  config.api_endpoint = api_endpoint_from(stored);
  config.web_url = web_url_from(stored);
  // A blank OMBREL_BOT_TOKEN falls through to OMBREL_API_KEY and then to the stored key; with none
  // usable the client has no token.
  if (auto t = token_candidate(text_env("OMBREL_BOT_TOKEN"))) {
    config.token = std::move(t);
    config.token_source = kTokenFromBotEnv;
  } else if (auto k = token_candidate(text_env("OMBREL_API_KEY"))) {
    config.token = std::move(k);
    config.token_source = kTokenFromKeyEnv;
  } else if (auto c = token_candidate(stored.api_key)) {
    config.token = std::move(c);
    config.token_source = kTokenFromConfig;
  }
  return from_client_config(std::move(config));
}

CliResult<OmbrelApiClient> OmbrelApiClient::from_client_config(OmbrelClientConfig config,
                                                               std::chrono::milliseconds timeout) {
  auto http = http::HttpClient::create(timeout);
  // The only failure here: addresses are not checked, so a bad one is found by build_url when a
  // request is built.
  if (!http) {
    return std::unexpected(
        OmbrelCliError::command(fmt::format("failed to create HTTP client: {}", http.error())));
  }
  return OmbrelApiClient(std::move(config), std::move(*http));
}

user_config::OmbrelConfig OmbrelApiClient::resolved_login_config(std::optional<std::string> api_endpoint,
                                                                 std::optional<std::string> web_url) {
  user_config::OmbrelConfig config = user_config::load_config_or_default();
  if (api_endpoint) config.api_endpoint = std::move(api_endpoint);
  if (!config.api_endpoint) config.api_endpoint = kDefaultApiEndpoint;
  if (web_url) config.web_url = std::move(web_url);
  // Example: a record with platformUrl "p" and no webUrl, given no web_url, gets webUrl "p";
  // platformUrl is then cleared, so the saved record keeps only webUrl.
  if (!config.web_url) config.web_url = config.platform_url;
  if (!config.web_url) config.web_url = kDefaultWebUrl;
  config.platform_url.reset();
  return config;
}

CliResult<OmbrelApiClient> OmbrelApiClient::login_probe_client(const user_config::OmbrelConfig& config,
                                                               std::string key) {
  OmbrelClientConfig client;
  client.api_endpoint = config.api_endpoint.value_or(kDefaultApiEndpoint);
  client.web_url = config.web_url.value_or(kDefaultWebUrl);
  // The key is used as given, even blank, unlike the tokens from_env_and_config picks.
  client.token = std::move(key);
  client.token_source = kTokenFromInput;
  return from_client_config(std::move(client));
}

CliResult<http::HttpRequest> OmbrelApiClient::http_request(const ApiRequest& request) const {
  auto url = build_url(config_.api_endpoint, request);
  if (!url) return std::unexpected(url.error());

  http::HttpRequest http;
  http.method = method_word(request.method);
  http.url = std::move(*url);
  // A client without a token sends no Authorization header at all.
  if (config_.token) http.headers.emplace_back("Authorization", "Bearer " + *config_.token);
  // Only a request with a body gets Content-Type; the body is written as compact JSON.
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = json_compact(*request.body);
  }
  return http;
}

CliResult<std::string> OmbrelApiClient::answer_bytes(const ApiRequest& request,
                                                     std::expected<http::HttpResponse, http::HttpFailure> response) {
  if (!response) {
    const http::HttpFailure& failure = response.error();
    // The Send stage gives "request failed"; any other stage is reported as a failure to read the
    // body.
    const char* what = failure.stage == http::HttpFailure::Stage::Send ? "request failed"
                                                                 : "failed to read response body";
    return std::unexpected(OmbrelCliError::command(fmt::format("{}: {}", what, failure.description)));
  }
  // Any status outside 200 to 299 fails, whatever the body holds.
  if (response->status < 200 || response->status > 299) {
    // Trimmed first: the cut counts what is left out of the text itself.
    const std::string quoted = answer_excerpt(common::trim(response->body));
    // The ": " separator is written only when the excerpt is not empty.
    return std::unexpected(OmbrelCliError::command(fmt::format("{} {} failed: HTTP {}{}{}", method_word(request.method),
                                                               request.path, response->status,
                                                               quoted.empty() ? "" : ": ", quoted)));
  }
  return std::move(response->body);
}

CliResult<std::string> OmbrelApiClient::send(const ApiRequest& request, std::string buffer) const {
  auto http = http_request(request);
  // A request that cannot be built is never sent; its error is returned as is.
  if (!http) return std::unexpected(std::move(http.error()));
  // The buffer is handed to the HTTP client so a caller's memory can be reused for the answer.
  return answer_bytes(request, http_.send(*http, std::move(buffer)));
}

CliResult<std::string> OmbrelApiClient::request_bytes_untracked(const ApiRequest& request) const {
  return send(request);
}

namespace {

// request_json's reader: the whole answer, or what `keep` names of it.
OmbrelApiClient::AnswerReader json_reader(nlohmann::json& value, const JsonKeep* keep) {
  // The lambda holds a reference to `value`, so it must run before that value goes out of scope;
  // request_json and request_json_all call it within their own frames.
  return [&value, keep](std::string text) -> std::optional<JsonError> {
    auto parsed = keep ? parse_json_kept(std::move(text), *keep) : parse_json_releasing(std::move(text));
    if (!parsed) return std::move(parsed.error());
    value = std::move(*parsed);
    return std::nullopt;
  };
}

}  // namespace

CliResult<nlohmann::json> OmbrelApiClient::request_json(const ApiRequest& request, const JsonKeep* keep) const {
  nlohmann::json value;
  auto read = request_read(request, json_reader(value, keep));
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

std::vector<CliResult<nlohmann::json>> OmbrelApiClient::request_json_all(
    std::span<const ApiRequest> requests, std::span<const JsonKeep* const> keeps) const {
  // One start time for the whole batch, so each answer's telemetry counts from when the batch
  // began, not from its own send.
  const auto start = std::chrono::steady_clock::now();
  // Each slot starts as a null value and is replaced once settle runs for it.
  std::vector<CliResult<nlohmann::json>> outcomes(requests.size(), nlohmann::json());
  // Each answer is read as it comes, while the others are still on their way.
  const auto settle = [&](size_t i, CliResult<std::string> bytes) {
    nlohmann::json value;
    // A missing or shorter `keeps` leaves the remaining requests with null, which reads the whole
    // answer.
    auto read = read_answer(requests[i], std::move(bytes), json_reader(value, i < keeps.size() ? keeps[i] : nullptr),
                            start);
    if (read) {
      outcomes[i] = std::move(value);
    } else {
      outcomes[i] = std::unexpected(std::move(read.error()));
    }
  };

  std::vector<http::HttpRequest> sent;
  std::vector<size_t> sources;  // the index in `requests` of each of `sent`
  for (size_t i = 0; i < requests.size(); ++i) {
    auto http = http_request(requests[i]);
    // A request whose URL cannot be built is settled here and never sent, which is why `sources`
    // maps each sent index back.
    if (!http) {
      settle(i, std::unexpected(std::move(http.error())));
      continue;
    }
    sent.push_back(std::move(*http));
    sources.push_back(i);
  }
  http_.send_all(sent, [&](size_t k, std::expected<http::HttpResponse, http::HttpFailure> response) {
    // k indexes `sent`; sources[k] gives the slot in `requests` and `outcomes`.
    settle(sources[k], answer_bytes(requests[sources[k]], std::move(response)));
  });
  return outcomes;
}

CliResult<> OmbrelApiClient::request_read(const ApiRequest& request, const AnswerReader& read,
                                          std::string buffer) const {
  // Timed from before sending, so telemetry includes the network time, not only the parsing.
  const auto start = std::chrono::steady_clock::now();
  return read_answer(request, send(request, std::move(buffer)), read, start);
}

CliResult<> OmbrelApiClient::read_answer(const ApiRequest& request, CliResult<std::string> bytes,
                                         const AnswerReader& read, std::chrono::steady_clock::time_point start) {
  // Only the JSON reader's message: nothing a server sent leaves in an event.
  std::optional<std::string> detail;

  // Run as a lambda so that every outcome, early return included, reaches the telemetry below.
  CliResult<> result = [&]() -> CliResult<> {
    if (!bytes) return std::unexpected(bytes.error());
    // Observed only for the bytes of a success answer; failed exchanges skip it.
    telemetry::observe_ombrel_response(request.path, *bytes);
    // An empty answer is the value null.
    if (bytes->empty()) *bytes = "null";
    // The reader takes the text over; a JsonError it returns becomes the call's error.
    if (auto error = read(std::move(*bytes))) {
      detail = error->message();
      return std::unexpected(OmbrelCliError::json(std::move(*error)));
    }
    return {};
  }();

  // Clamped at zero so the reported duration is never negative.
  const auto elapsed = std::max(std::chrono::steady_clock::now() - start,
                                std::chrono::steady_clock::duration::zero());
  const char* error_type = "none";
  if (!result) {
    // Transport and HTTP status failures are CommandErrors and fall to "request"; a URL the client
    // refused is "client".
    switch (result.error().kind()) {
      case OmbrelCliError::Kind::JsonError: error_type = "json"; break;
      case OmbrelCliError::Kind::IoError: error_type = "io"; break;
      case OmbrelCliError::Kind::InvalidArguments: error_type = "client"; break;
      default: error_type = "request"; break;
    }
  }
  telemetry::api_query(method_word(request.method), request.path,
                       std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                       result ? "success" : "error", error_type, detail);
  return result;
}

}  // namespace ombrel_cli::ombrel::api
