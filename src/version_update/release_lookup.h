// Finding the newest release: the npm registry, PyPI's JSON API or
// `brew info`, chosen by the installation.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "http/http_client.h"
#include "version_update/installation.h"

namespace ombrel_cli::version_update {

// The whole-request time limit of registry requests and of `brew info`.
inline constexpr std::chrono::seconds kLookupTimeLimit{5};

// A new HTTP client for one lookup (5 s a request). CommandError "failed to
// create update client: {}".
CliResult<http::HttpClient> registry_client();
// The User-Agent of registry requests: "ombrel-cli/v1.1.7".
std::string registry_user_agent();
// CommandError "update check failed: {}".
OmbrelCliError registry_request_error(std::string_view text);

// The raw version text of an answer; the reason when it has not the
// expected shape.
std::expected<std::string, std::string> read_npm_latest(std::string_view body);   // {"version": "..."}
std::expected<std::string, std::string> read_pypi_project(std::string_view body); // {"info": {"version": "..."}}
// The stable version in `brew info --json=v2` output: "/versions/stable"
// of the first of "formulae", else of the first element of a top-level
// array. JsonError when the output is not JSON; CommandError "Homebrew did
// not report a stable Ombrel CLI version" without such a text.
CliResult<std::string> read_brew_info(std::string_view output);

// One line from a failed child's output: its standard error, or standard
// output when that is empty, lossily decoded and trimmed, at most 2000
// characters; "package manager exited without an error message" when
// nothing is left.
std::string concise_process_error(std::string_view stderr_bytes, std::string_view stdout_bytes);

// The raw version text of the newest release for `installation`.
CliResult<std::string> fetch_npm_version(const Installation& installation);
CliResult<std::string> fetch_pypi_version(const Installation& installation);
CliResult<std::string> fetch_homebrew_version();
CliResult<std::string> fetch_latest_version(const Installation& installation);

}  // namespace ombrel_cli::version_update
