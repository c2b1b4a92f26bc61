// How the references typed after `omb diff` (and `omb explain`) become one
// comparison.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/commit_reference.h"

namespace ombrel_cli {

// None for no reference. One reference keeps its form, with each side of a
// range resolved by resolve_diff_endpoint (a lone reference is left as
// typed: a pull request given alone is handled by the diff sources); an
// empty side of a range is `current` first, the repository's current commit
// (VcsBackend::current_commit_ref: "HEAD" in git, "@" in an engine
// workspace, where "HEAD" is no reference). Two references must both be
// single and make the range first..second. Errors: "omb diff accepts at
// most two refs", "when passing two refs, each argument must be a plain git
// ref, PR number, or PR URL", or an endpoint's error.
std::expected<std::optional<commit_reference::CommitReference>, std::string> resolve_cli_references(
    std::vector<commit_reference::CommitReference> references, const std::optional<std::string>& origin,
    std::string_view current);

// A git reference as it is; a pull-request number or address becomes the
// pull request's head branch name (looked up on the platform), to be used as
// a local reference. Error: the lookup's text.
std::expected<std::string, std::string> resolve_diff_endpoint(std::string_view text,
                                                              const std::optional<std::string>& origin);

}  // namespace ombrel_cli
