/*
 * Resolves a user's pull-request reference into PrInfo by parsing it, choosing a repository (from
 * the address, then --origin, then git's origin remote) and fetching the pull request from the
 * platform. It also finds the open pull request of the current branch by paging through the
 * platform's list, and fetches review bundles, also as unified diff text. Every platform call goes
 * through block_on_platform, which turns client errors into display text. Each public function
 * builds its own client from environment and configuration.
 */
#include "ombrel/pr/pr_lookup.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/utf8.h"
#include "common/process.h"
#include "common/white_space.h"
#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/api/request.h"
#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/review_bundle.h"
#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;
namespace api = ombrel::api;

constexpr std::string_view kNoPrFound = "No PR found for the current branch";
// What the shared branch lookup says on a detached HEAD, where detection
// has no branch to look for.
constexpr std::string_view kDetachedHead = "current branch could not be determined";

// The repository of a bare number: the origin remote of the checkout here.
std::expected<std::string, std::string> origin_repository() {
  // git runs in the current directory, so the repository is that of the checkout the command was
  // started in.
  common::ProcessSpec spec;
  spec.argv = {"git", "remote", "get-url", "origin"};
  auto output = common::run_captured(spec);
  if (!output) return std::unexpected(fmt::format("Failed to run git: {}", output.error().message()));
  // A non-zero exit, e.g. when no origin remote exists, becomes a hint to set one or pass
  // --origin.
  if (!output->status.success()) {
    return std::unexpected(
        std::string("Could not determine repository. Set origin remote or use --origin owner/repo"));
  }
  // git's output is decoded lossily and trimmed of whitespace such as the trailing newline before
  // it is parsed as a repository address.
  auto parts = api::repo_parts(common::trim(to_utf8_lossy(output->stdout_bytes)));
  if (!parts) return std::unexpected(parts.error().message());
  return fmt::format("{}/{}", parts->owner, parts->name);
}

std::string trimmed_web_url(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The member "number" of an element, when it is an integer within signed
// 64 bits, as decimal text.
std::optional<std::string> element_number(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto it = element.find("number");
  if (it == element.end()) return std::nullopt;
  // Unsigned values above the signed 64-bit maximum are refused, so both branches keep one range:
  // 9223372036854775808 gives none.
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::to_string(n);
  }
  // Negative integers pass as decimal text. Floating-point numbers, strings and other types fall
  // through to none.
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::expected<json, std::string> block_on_platform(const api::OmbrelApiClient& client,
                                                   const api::ApiRequest& request) {
  auto answer = client.request_json(request);
  if (!answer) return std::unexpected(answer.error().message());
  return std::move(*answer);
}

std::expected<PrInfo, std::string> fetch_pr_info(std::string_view reference,
                                                 const std::optional<std::string>& origin) {
  // Parsing comes first, so an invalid reference fails before git runs or any client is built.
  const std::optional<PrReference> pr = parse_pr_input(reference);
  if (!pr) return std::unexpected(fmt::format("Invalid PR reference: {}. Use a PR number or URL.", reference));

  std::string repository;
  // A repository named in the address wins over both --origin and the git remote.
  if (pr->owner && pr->repo) {
    repository = fmt::format("{}/{}", *pr->owner, *pr->repo);
  } else if (origin) {
    repository = *origin;
  } else {
    auto found = origin_repository();
    if (!found) return std::unexpected(std::move(found.error()));
    repository = std::move(*found);
  }
  const size_t slash = repository.find('/');
  // Exactly one slash is needed: "octo" and "a/b/c" are refused. "o/" passes here and is caught by
  // repo_path below.
  if (slash == std::string::npos || repository.find('/', slash + 1) != std::string::npos) {
    return std::unexpected(fmt::format("Invalid repo format: {}", repository));
  }
  PrInfo info;
  info.owner = pr->owner.value_or(repository.substr(0, slash));
  info.repo = pr->repo.value_or(repository.substr(slash + 1));
  info.number = pr->number;

  // The client is built only after the reference and repository checks, so those errors never
  // depend on configuration.
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error().message());
  // Empty, "." and ".." parts are refused here: they would name another
  // endpoint.
  auto repo_path = api::repo_path(info.owner, info.repo);
  if (!repo_path) return std::unexpected(repo_path.error().message());
  auto answer = block_on_platform(*client, api::ApiRequest::get(fmt::format("{}/pulls/{}", *repo_path, info.number)));
  if (!answer) return std::unexpected(std::move(answer.error()));

  info.web_url = trimmed_web_url(client->web_url());
  // Each field tries its keys through find_string_key. A missing ref falls back to the literal
  // "base" or "head".
  info.base_ref = ombrel::find_string_key(*answer, {"baseRefName", "base_ref_name"}).value_or("base");
  info.head_ref = ombrel::find_string_key(*answer, {"headRefName", "head_ref_name"}).value_or("head");
  info.base_repo_owner =
      ombrel::find_string_key(*answer, {"baseRepoOwner", "baseRepositoryOwner"}).value_or(info.owner);
  // Unlike the base owner, the head owner gets no fallback and stays absent when the answer has
  // neither key.
  info.head_repo_owner = ombrel::find_string_key(*answer, {"headRepoOwner", "headRepositoryOwner"});
  return info;
}

std::expected<std::string, std::string> detect_current_branch_pr() {
  std::string branch;
  if (auto current = api::current_branch()) {
    branch = std::move(*current);
  } else if (current.error().kind() != OmbrelCliError::Kind::CommandError ||
             current.error().text() != kDetachedHead) {
    return std::unexpected(current.error().message());
  }
  auto remote = api::origin_remote();
  if (!remote) return std::unexpected(remote.error().message());
  auto parts = api::repo_parts(*remote);
  if (!parts) return std::unexpected(parts.error().message());
  // No pull request has an empty head branch.
  if (branch.empty()) return std::unexpected(std::string(kNoPrFound));

  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error().message());
  // At most 20 pages of 100 are read, so up to 2000 open pull requests are examined.
  for (unsigned page = 1; page <= kDetectPrMaxPages; ++page) {
    auto request = api::ApiRequest::get("/v1/pull-requests")
                       .with_query("owner", parts->owner)
                       .with_query("repo", parts->name)
                       .with_query("state", "open")
                       .with_query("per_page", kDetectPrPageSize);
    // The first request carries no page parameter.
    if (page > 1) request = std::move(request).with_query("page", page);
    auto answer = block_on_platform(*client, request);
    if (!answer) return std::unexpected(std::move(answer.error()));
    const json* list = ombrel::first_array(*answer);
    // Only a missing or empty list ends the search early. A page shorter than per_page does not.
    if (list == nullptr || list->empty()) break;
    for (const json& element : *list) {
      // The optional is compared with the branch, so an element without a head ref never matches.
      if (ombrel::find_string_key(element, {"headRefName", "head_ref_name"}) != branch) continue;
      // A matching element whose number is missing or out of range is skipped, and the search goes
      // on.
      if (auto number = element_number(element)) return std::move(*number);
    }
  }
  return std::unexpected(std::string(kNoPrFound));
}

std::expected<json, std::string> fetch_review_bundle(const PrInfo& pr) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error().message());
  auto repo_path = api::repo_path(pr.owner, pr.repo);
  if (!repo_path) return std::unexpected(repo_path.error().message());
  return block_on_platform(*client,
                           api::ApiRequest::get(fmt::format("{}/pulls/{}/review-bundle", *repo_path, pr.number)));
}

std::expected<std::string, std::string> fetch_pr_unified_diff(std::string_view reference,
                                                              const std::optional<std::string>& origin) {
  auto pr = fetch_pr_info(reference, origin);
  if (!pr) return std::unexpected(std::move(pr.error()));
  auto bundle = fetch_review_bundle(*pr);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return ombrel::platform_review_bundle_to_unified_diff(*bundle);
}

std::string pull_request_file_url(const PrInfo& pr, std::string_view path) {
  // Trailing slashes are stripped again because a PrInfo may be built without trimmed_web_url, as
  // the tests do.
  std::string_view web = pr.web_url;
  while (web.ends_with('/')) web.remove_suffix(1);
  return fmt::format("{}/{}/{}/pulls/{}/files#diff-{}", web, pr.owner, pr.repo, pr.number, sha256_hex(path));
}

}  // namespace ombrel_cli
