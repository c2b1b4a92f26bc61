// The pull request a diff reviews: what the user named (a number, an
// address, or the current branch with --detect-pr) read from the platform,
// and its review bundle (review_bundle.h), also as unified diff text for
// `omb diff --json` and `explain`. Nothing here prints; every failure comes
// back as the text to show.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

namespace ombrel::api {
class OmbrelApiClient;
struct ApiRequest;
}  // namespace ombrel::api

// One pull request under review.
struct PrInfo {
  std::string owner;     // of the repository the pull request was asked of
  std::string repo;
  std::string web_url;   // the platform's web address, no trailing "/"
  std::string base_ref;  // "base" when the platform gave none
  std::string head_ref;  // "head" when the platform gave none
  std::string base_repo_owner;                 // `owner` when none was given
  std::optional<std::string> head_repo_owner;  // absent when none was given
  std::uint64_t number = 0;

  friend bool operator==(const PrInfo&, const PrInfo&) = default;
};

// The web page of one file of the pull request's changes:
// "{web_url}/{owner}/{repo}/pulls/{number}/files#diff-{sha256 of path}",
// trailing "/" of the address removed.
std::string pull_request_file_url(const PrInfo& pr, std::string_view path);

// How many pages of open pull requests detection reads at most, and how
// many it asks for per page.
inline constexpr unsigned kDetectPrMaxPages = 20;
inline constexpr unsigned kDetectPrPageSize = 100;

// Reads the pull request `reference` names (parse_pr_input) from the
// platform: GET {repo_path}/pulls/{number}. The repository is the one the
// address names, else `origin` (owner/repo), else the `origin` remote of the
// git checkout in the current directory. Errors:
//   "Invalid PR reference: {}. Use a PR number or URL."
//   "Failed to run git: {}"
//   "Could not determine repository. Set origin remote or use --origin owner/repo"
//   the display text of the repository parser's error
//   "Invalid repo format: {}"          (not exactly two "/"-separated parts)
//   the display text of a client or request failure
std::expected<PrInfo, std::string> fetch_pr_info(std::string_view reference,
                                                 const std::optional<std::string>& origin);

// The number (decimal text) of the open pull request whose head branch is
// the current git branch, among the open pull requests of the origin
// remote's repository: GET /v1/pull-requests with owner, repo, state=open
// and per_page=100, then the same with page=2, 3, ... up to
// kDetectPrMaxPages pages, until a page lists nothing (a short page does not
// end the search: the platform may hand out fewer than asked for). Each
// page's list is found by the platform's first_array; a match needs an
// integer "number" within signed 64 bits. Errors: the display text of a
// branch, origin, client or request failure; "No PR found for the current
// branch" (also on a detached HEAD).
std::expected<std::string, std::string> detect_current_branch_pr();

// GET {repo_path}/pulls/{number}/review-bundle. Error: the display text of
// the client's or the request's failure.
std::expected<nlohmann::json, std::string> fetch_review_bundle(const PrInfo& pr);

// fetch_pr_info of `reference` and `origin`, then the unified text of its
// review bundle (ombrel::platform_review_bundle_to_unified_diff). Shows
// nothing. Error: the first failure's text.
std::expected<std::string, std::string> fetch_pr_unified_diff(std::string_view reference,
                                                              const std::optional<std::string>& origin);

// Sends `request` with `client` and waits for it: the answer, or the
// display text of the failure.
std::expected<nlohmann::json, std::string> block_on_platform(const ombrel::api::OmbrelApiClient& client,
                                                             const ombrel::api::ApiRequest& request);

}  // namespace ombrel_cli
