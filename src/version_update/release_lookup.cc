/*
 * Looks up the version text of the newest release for an installation. For npm and PyPI it builds
 * the registry URL from the configured base, sends one GET with the CLI's User-Agent through a
 * newly created HTTP client, and hands the body to a reader that pulls the version string out of
 * the JSON. For Homebrew it runs `brew info --json=v2` under the same time limit and reads the
 * stable version from its output. Transport failures, 4xx and 5xx statuses and bodies of the wrong
 * shape become "update check failed: ..." errors, while brew failures carry their own messages;
 * the text is returned unparsed.
 */
#include "version_update/release_lookup.h"

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/utf8.h"
#include "build_info.h"
#include "common/process.h"
#include "common/white_space.h"
#include "version_update/registry_url.h"

namespace ombrel_cli::version_update {
namespace {

// The limit is in characters, not bytes; concise_process_error counts decoded UTF-8 sequences
// against it.
constexpr size_t kMaxMessageChars = 2000;

// The text at the object members `path` of `value`.
std::optional<std::string> text_at(const nlohmann::json& value, std::initializer_list<const char*> path) {
  // Walks the keys one object level at a time; a step into a non-object, a missing key, or a final
  // value that is not a string gives nullopt, so {"version":1} with path {"version"} yields
  // nothing.
  const nlohmann::json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return std::nullopt;
    const auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Both failure reasons start with "error decoding response body", and fetch_from then wraps them
// into "update check failed: ...".
std::expected<std::string, std::string> version_in_body(std::string_view body,
                                                        std::initializer_list<const char*> path) {
  auto value = parse_json(body);
  if (!value) return std::unexpected("error decoding response body: " + value.error().message());
  if (auto text = text_at(*value, path)) return *text;
  return std::unexpected(std::string("error decoding response body: the answer holds no version text"));
}

// Only the first element is consulted; a non-array or an empty array gives nullopt.
std::optional<std::string> stable_of(const nlohmann::json& formulae) {
  if (!formulae.is_array() || formulae.empty()) return std::nullopt;
  return text_at(formulae.front(), {"versions", "stable"});
}

// `read` selects the answer format (npm or PyPI body); a fresh client is made for every call, so
// nothing is shared between lookups.
CliResult<std::string> fetch_from(const std::string& url,
                                  std::expected<std::string, std::string> (*read)(std::string_view)) {
  auto client = registry_client();
  if (!client) return std::unexpected(client.error());
  http::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers.emplace_back("User-Agent", registry_user_agent());
  auto response = client->send(request);
  // The request could not be completed at all, for example a connection failure or the time limit.
  if (!response) return std::unexpected(registry_request_error(response.error().description));
  // Only 4xx and 5xx statuses are treated as failures here; any other status goes on to the body
  // reader.
  if (response->status >= 400 && response->status <= 599) {
    return std::unexpected(registry_request_error(fmt::format("HTTP status {} for {}", response->status, url)));
  }
  auto version = read(response->body);
  if (!version) return std::unexpected(registry_request_error(version.error()));
  return *version;
}

}  // namespace

CliResult<http::HttpClient> registry_client() {
  auto client = http::HttpClient::create(kLookupTimeLimit);
  if (!client) return std::unexpected(OmbrelCliError::command(fmt::format("failed to create update client: {}", client.error())));
  return std::move(*client);
}

std::string registry_user_agent() { return std::string("ombrel-cli/") + kCliVersion; }

OmbrelCliError registry_request_error(std::string_view text) {
  return OmbrelCliError::command(fmt::format("update check failed: {}", text));
}

std::expected<std::string, std::string> read_npm_latest(std::string_view body) {
  return version_in_body(body, {"version"});
}

std::expected<std::string, std::string> read_pypi_project(std::string_view body) {
  return version_in_body(body, {"info", "version"});
}

// The object form with "formulae" is tried first; if that yields nothing, the whole value is tried
// as a top-level array. An object such as {"formulae":[]} then fails both ways and gets the
// CommandError.
CliResult<std::string> read_brew_info(std::string_view output) {
  auto value = parse_json(output);
  // Unparseable output is reported as a JsonError, kept apart from the CommandError used for valid
  // JSON without a stable version.
  if (!value) return std::unexpected(OmbrelCliError::json(std::move(value.error())));
  if (value->is_object() && value->contains("formulae")) {
    if (auto stable = stable_of(value->at("formulae"))) return *stable;
  }
  if (auto stable = stable_of(*value)) return *stable;
  return std::unexpected(OmbrelCliError::command("Homebrew did not report a stable Ombrel CLI version"));
}

std::string concise_process_error(std::string_view stderr_bytes, std::string_view stdout_bytes) {
  // The choice between the streams is made before trimming, so standard error holding only white
  // space still hides standard output.
  const std::string text = to_utf8_lossy(stderr_bytes.empty() ? stdout_bytes : stderr_bytes);
  const std::string_view trimmed = common::trim(text);
  if (trimmed.empty()) return "package manager exited without an error message";
  size_t end = 0;
  // Steps over one decoded UTF-8 sequence per character until 2000 characters; for 2500 copies of
  // a two-byte character, `end` stops at byte 4000.
  for (size_t chars = 0; end < trimmed.size() && chars < kMaxMessageChars; ++chars) {
    end += decode_utf8_at(trimmed, end).length;
  }
  return std::string(trimmed.substr(0, end));
}

CliResult<std::string> fetch_npm_version(const Installation& installation) {
  // The package name is one segment, so a scoped name like "@scope/name" is sent as
  // "@scope%2Fname".
  auto url = registry_url(npm_registry_base(process_env_reader()), {installation.package_name, "latest"});
  if (!url) return std::unexpected(url.error());
  return fetch_from(*url, read_npm_latest);
}

CliResult<std::string> fetch_pypi_version(const Installation& installation) {
  auto url = registry_url(pypi_base(process_env_reader()), {"pypi", installation.package_name, "json"});
  if (!url) return std::unexpected(url.error());
  return fetch_from(*url, read_pypi_project);
}

CliResult<std::string> fetch_homebrew_version() {
  common::ProcessSpec spec;
  spec.argv = {"brew", "info", "--json=v2", kBrewFormula};
  spec.time_limit = kLookupTimeLimit;
  auto run = common::run_captured(spec);
  if (!run) {
    // A timeout is recognised by its OS error code and given its own message; every other start or
    // run failure quotes the underlying error.
    if (run.error().raw_os_error() == ETIMEDOUT) {
      return std::unexpected(OmbrelCliError::command("Homebrew update check timed out"));
    }
    return std::unexpected(OmbrelCliError::command(fmt::format("failed to run `brew info`: {}", run.error().message())));
  }
  // Standard output is parsed only after a successful exit; otherwise the failure message comes
  // from the child's output.
  if (!run->status.success()) {
    return std::unexpected(OmbrelCliError::command(
        fmt::format("`brew info` failed: {}", concise_process_error(run->stderr_bytes, run->stdout_bytes))));
  }
  return read_brew_info(run->stdout_bytes);
}

CliResult<std::string> fetch_latest_version(const Installation& installation) {
  switch (installation.package_manager) {
    case PackageManager::Brew: return fetch_homebrew_version();
    case PackageManager::Uv: return fetch_pypi_version(installation);
    // Local installations are checked against the npm registry as well.
    case PackageManager::Npm:
    case PackageManager::Local: return fetch_npm_version(installation);
  }
  // Reached only for a package-manager value outside the enumerators handled above.
  return fetch_npm_version(installation);
}

}  // namespace ombrel_cli::version_update
