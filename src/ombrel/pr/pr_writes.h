// The write side of `omb pr`: create, edit, comment, update-branch,
// request-reviewers and remove-reviewers, changelog and set-changelog,
// merge, close and reopen. Each sends one request and prints the answer;
// every refusal and every body or file error comes before it, so a refused
// command sends nothing.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/pr_command.h"
#include "ombrel/api/client.h"

namespace ombrel_cli::ombrel {

// The creation body: all eight members always present, "body" null without
// a body text.
nlohmann::json pr_create_body(const PrCreate& args, const std::optional<std::string>& body, const std::string& head);

// POST {prefix}/pulls; the head is `--head`, else the current branch. When
// the answer holds the new number, the pull request is attached to the
// desktop-app session (OMBREL_SESSION_ID) before the answer is printed; a
// failed attach is a warning on standard error only.
CliResult<> run_pr_create(const api::OmbrelApiClient& client, const PrCreate& args);

CliResult<> run_pr_edit(const api::OmbrelApiClient& client, const PrEdit& args);
CliResult<> run_pr_comment(const api::OmbrelApiClient& client, const PrComment& args);
CliResult<> run_pr_update_branch(const api::OmbrelApiClient& client, const PrUpdateBranch& args);
CliResult<> run_pr_request_reviewers(const api::OmbrelApiClient& client, const PrRequestReviewers& args);
// A DELETE with the reviewer object as its body.
CliResult<> run_pr_remove_reviewers(const api::OmbrelApiClient& client, const PrRemoveReviewers& args);
CliResult<> run_pr_changelog(const api::OmbrelApiClient& client, const PrChangelog& args);
CliResult<> run_pr_set_changelog(const api::OmbrelApiClient& client, const PrSetChangelog& args);
// POST {"Do": method, "delete_branch_after_merge": flag}; local branches
// are left alone.
CliResult<> run_pr_merge(const api::OmbrelApiClient& client, const PrMerge& args);
// PATCH {"state": "closed"} or {"state": "open"}.
CliResult<> run_pr_close(const api::OmbrelApiClient& client, const PrClose& args);
CliResult<> run_pr_reopen(const api::OmbrelApiClient& client, const PrReopen& args);

}  // namespace ombrel_cli::ombrel
