// The JSON bodies that several pull-request and issue subcommands build
// from the same kinds of options: a body text, a set of changes, reviewers.
// They only build values; every refusal comes before the caller sends
// anything, so a refused command sends nothing.
//
//   edit_resource_body(std::nullopt, std::nullopt, std::nullopt, "closed", {}, false)
//     -> {"state": "closed"}
//   reviewers_body({}, {"core"}) -> {"teamReviewers": ["core"]}
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel {

// The optional body text of a new pull request, issue or review: none when
// neither `--body` nor `--body-file` is given (the caller then sends null),
// else what read_body_text gives for the two (its refusal when both are
// given, IoError when the file or standard input cannot be read).
CliResult<std::optional<std::string>> optional_body(const std::optional<std::string>& body,
                                                    const std::optional<std::string>& body_file);

// The change object of `pr edit` and `issue edit`, keys present only for
// the options given: "title", "body" (read as read_body_text reads it),
// "state", and "assignees" (the empty array with `clear_assignees`).
// InvalidArguments, in this order of checks:
//   "use either --assignee or --clear-assignees, not both" (nothing read)
//   the body refusals and read errors of read_body_text
//   "provide at least one of --title, --body, --body-file, --state,
//    --assignee, or --clear-assignees"
CliResult<nlohmann::json> edit_resource_body(const std::optional<std::string>& title,
                                             const std::optional<std::string>& body,
                                             const std::optional<std::string>& body_file,
                                             const std::optional<std::string>& state,
                                             const std::vector<std::string>& assignees, bool clear_assignees);

// {"reviewers": [...], "teamReviewers": [...]}, an empty list left out.
// InvalidArguments "provide at least one --reviewer or --team-reviewer"
// when both are empty.
CliResult<nlohmann::json> reviewers_body(const std::vector<std::string>& reviewers,
                                         const std::vector<std::string>& team_reviewers);

}  // namespace ombrel_cli::ombrel
