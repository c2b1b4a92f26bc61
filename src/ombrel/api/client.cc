#include "ombrel/api/client.h"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/answer_excerpt.h"
#include "base/json_writer.h"
#include "base/unicode_space.h"
#include "build_info.h"
#include "display/color.h"
#include "telemetry.h"

namespace ombrel_cli::ombrel::api {

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> text_env(const char* name) { return text_variable(process_env_reader(), name); }

// A token candidate counts when it holds something besides white space.
std::optional<std::string> token_candidate(std::optional<std::string> value) {
  if (value && !is_blank(*value)) return value;
  return std::nullopt;
}

}  // namespace

std::string api_endpoint_from(const user_config::OmbrelConfig& config) {
  if (auto v = text_env("OMBREL_API_ENDPOINT")) return *v;
  if (auto v = text_env("OMBREL_API_URL")) return *v;
  if (config.api_endpoint) return *config.api_endpoint;
  return kDefaultApiEndpoint;
}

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
  client.token = std::move(key);
  client.token_source = kTokenFromInput;
  return from_client_config(std::move(client));
}

CliResult<std::string> OmbrelApiClient::send(const ApiRequest& request, std::string buffer) const {
  auto url = build_url(config_.api_endpoint, request);
  if (!url) return std::unexpected(url.error());

  http::HttpRequest http;
  http.method = method_word(request.method);
  http.url = std::move(*url);
  if (config_.token) http.headers.emplace_back("Authorization", "Bearer " + *config_.token);
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = json_compact(*request.body);
  }

  auto response = http_.send(http, std::move(buffer));
  if (!response) {
    const http::HttpFailure& failure = response.error();
    const char* what = failure.stage == http::HttpFailure::Stage::Send ? "request failed"
                                                                 : "failed to read response body";
    return std::unexpected(OmbrelCliError::command(fmt::format("{}: {}", what, failure.description)));
  }
  if (response->status < 200 || response->status > 299) {
    // Trimmed first: the cut counts what is left out of the text itself.
    const std::string quoted = answer_excerpt(trim(response->body));
    return std::unexpected(OmbrelCliError::command(fmt::format("{} {} failed: HTTP {}{}{}", http.method, request.path,
                                                               response->status, quoted.empty() ? "" : ": ", quoted)));
  }
  return std::move(response->body);
}

CliResult<std::string> OmbrelApiClient::request_bytes_untracked(const ApiRequest& request) const {
  return send(request);
}

CliResult<nlohmann::json> OmbrelApiClient::request_json(const ApiRequest& request, const JsonKeep* keep) const {
  nlohmann::json value;
  auto read = request_read(request, [&value, keep](std::string text) -> std::optional<JsonError> {
    auto parsed = keep ? parse_json_kept(std::move(text), *keep) : parse_json_releasing(std::move(text));
    if (!parsed) return std::move(parsed.error());
    value = std::move(*parsed);
    return std::nullopt;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

CliResult<> OmbrelApiClient::request_read(const ApiRequest& request, const AnswerReader& read,
                                          std::string buffer) const {
  const auto start = std::chrono::steady_clock::now();
  // Only the JSON reader's message: nothing a server sent leaves in an event.
  std::optional<std::string> detail;

  CliResult<> result = [&]() -> CliResult<> {
    auto bytes = send(request, std::move(buffer));
    if (!bytes) return std::unexpected(bytes.error());
    telemetry::observe_ombrel_response(request.path, *bytes);
    // An empty answer is the value null.
    if (bytes->empty()) *bytes = "null";
    if (auto error = read(std::move(*bytes))) {
      detail = error->message();
      return std::unexpected(OmbrelCliError::json(std::move(*error)));
    }
    return {};
  }();

  const auto elapsed = std::max(std::chrono::steady_clock::now() - start,
                                std::chrono::steady_clock::duration::zero());
  const char* error_type = "none";
  if (!result) {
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
