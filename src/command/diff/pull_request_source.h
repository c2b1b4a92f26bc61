// What the diff command asks the platform about pull requests. Until the
// platform client is wired into the diff command, each of these answers
// with the error text kPullRequestsUnavailable.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

inline constexpr std::string_view kPullRequestsUnavailable =
    "pull requests are not available in this build yet";

// The head branch of the pull request `reference` names (a number or an
// address; `origin` is owner/repo for a bare number), or an error text.
std::expected<std::string, std::string> pull_request_head_ref(
    std::string_view reference, const std::optional<std::string>& origin);

// The number of the current branch's open pull request, as decimal text,
// or an error text.
std::expected<std::string, std::string> detect_current_branch_pr();

// The unified diff text of a pull request, or an error text.
std::expected<std::string, std::string> fetch_pr_unified_diff(
    std::string_view reference, const std::optional<std::string>& origin);

}  // namespace ombrel_cli
