// The repository a `pr` subcommand acts on, the request paths under it, and
// the small request steps the subcommands share.
//
//   auto repo = resolve_pr_repo(args.repo);    // -R acme/widgets
//   pull_path(*repo, 12, "/status")            // "/v1/repositories/acme/widgets/pulls/12/status"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "ombrel/api/client.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// Owner and name as resolved, and the escaped repository prefix
// "/v1/repositories/{owner}/{name}".
struct PrRepo {
  std::string owner;
  std::string name;
  std::string prefix;
};

// The `-R/--repo` value, else the `origin` remote of the checkout in the
// current directory; the errors of resolve_repo and repo_path.
CliResult<PrRepo> resolve_pr_repo(const std::optional<std::string>& repo);

// A number or id as one escaped path segment.
std::string id_segment(uint64_t id);

// "{prefix}/pulls/{number}{rest}".
std::string pull_path(const PrRepo& repo, uint64_t number, std::string_view rest = "");

// "{prefix}/issues/{number}/comments": the conversation of a pull request.
std::string issue_comments_path(const PrRepo& repo, uint64_t number);

// Reads the text of `--body` / `--body-file` (exactly one of them; the
// refusals and read errors of read_body_text), then POSTs {"body": text} to
// `path` and prints the answer as run_request does.
CliResult<> post_body_text(const api::OmbrelApiClient& client, std::string path, const std::optional<std::string>& body,
                           const std::optional<std::string>& body_file, bool json);

}  // namespace ombrel_cli::ombrel
