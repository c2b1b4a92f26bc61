/*
 * Every pull request query answers with the kPullRequestsUnavailable error text, whatever its
 * arguments.
 */
#include "command/diff/pull_request_source.h"

namespace ombrel_cli {

// The parameters are left unnamed because no body reads them.
std::expected<std::string, std::string> pull_request_head_ref(std::string_view,
                                                              const std::optional<std::string>&) {
  return std::unexpected(std::string(kPullRequestsUnavailable));
}

std::expected<std::string, std::string> detect_current_branch_pr() {
  return std::unexpected(std::string(kPullRequestsUnavailable));
}

std::expected<std::string, std::string> fetch_pr_unified_diff(std::string_view,
                                                              const std::optional<std::string>&) {
  return std::unexpected(std::string(kPullRequestsUnavailable));
}

}  // namespace ombrel_cli
