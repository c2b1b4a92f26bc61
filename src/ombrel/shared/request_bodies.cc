/*
 * Builds the request bodies for create, edit and reviewer commands from command-line options. Bad
 * option combinations are refused before the caller sends anything. Body text is read by
 * api::read_body_text, and its errors are passed through unchanged.
 */
#include "ombrel/shared/request_bodies.h"

#include <nlohmann/json.hpp>

#include "ombrel/api/request_input.h"

namespace ombrel_cli::ombrel {

CliResult<std::optional<std::string>> optional_body(const std::optional<std::string>& body,
                                                    const std::optional<std::string>& body_file) {
  // With neither option given, read_body_text is not called, so nothing is read. An empty --body
  // still gives an empty string, not none.
  if (!body && !body_file) return std::optional<std::string>();
  auto text = api::read_body_text(body, body_file);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

CliResult<nlohmann::json> edit_resource_body(const std::optional<std::string>& title,
                                             const std::optional<std::string>& body,
                                             const std::optional<std::string>& body_file,
                                             const std::optional<std::string>& state,
                                             const std::vector<std::string>& assignees, bool clear_assignees) {
  // Checked first so that a contradictory command reads no file and no input.
  if (clear_assignees && !assignees.empty()) {
    return std::unexpected(
        OmbrelCliError::invalid_arguments("use either --assignee or --clear-assignees, not both"));
  }
  // The body starts as an empty object so the emptiness check below works. Even an empty title or
  // body adds its key.
  nlohmann::json changes = nlohmann::json::object();
  if (title) changes["title"] = *title;
  if (body || body_file) {
    auto text = api::read_body_text(body, body_file);
    if (!text) return std::unexpected(text.error());
    changes["body"] = std::move(*text);
  }
  if (state) changes["state"] = *state;
  // clear_assignees sends an empty array; the conflict with named assignees was already refused
  // above.
  if (clear_assignees) {
    changes["assignees"] = nlohmann::json::array();
  } else if (!assignees.empty()) {
    // The assignees are kept as given, with their order and any duplicates.
    changes["assignees"] = assignees;
  }
  // This runs after the body is read, so a read error or a body-option conflict is reported before
  // this refusal.
  if (changes.empty()) {
    return std::unexpected(OmbrelCliError::invalid_arguments(
        "provide at least one of --title, --body, --body-file, --state, --assignee, or --clear-assignees"));
  }
  return changes;
}

// Each key is added only for a non-empty list, so a request with only team reviewers carries no
// "reviewers" key.
CliResult<nlohmann::json> reviewers_body(const std::vector<std::string>& reviewers,
                                         const std::vector<std::string>& team_reviewers) {
  if (reviewers.empty() && team_reviewers.empty()) {
    return std::unexpected(OmbrelCliError::invalid_arguments("provide at least one --reviewer or --team-reviewer"));
  }
  nlohmann::json out = nlohmann::json::object();
  if (!reviewers.empty()) out["reviewers"] = reviewers;
  if (!team_reviewers.empty()) out["teamReviewers"] = team_reviewers;
  return out;
}

}  // namespace ombrel_cli::ombrel
