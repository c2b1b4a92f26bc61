// The reading side of `omb pr`: list, view, current and diff, and checkout,
// which reads the pull request and then changes only the local checkout.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/pr_command.h"
#include "ombrel/api/client.h"

namespace ombrel_cli::ombrel {

// GET "/v1/pull-requests" (owner, repo, state and the paging pairs); with
// `--author` only the items whose author login is that text are kept.
CliResult<> run_pr_list(const api::OmbrelApiClient& client, const PrList& args);

// GET "{prefix}/pulls/{n}": as JSON (with `--comments` wrapped as
// {"comments", "detail", "reviewComments"}), else the human view with its
// checks and body.
CliResult<> run_pr_view(const api::OmbrelApiClient& client, const PrView& args);

// The open pull request of the current branch: the list item as JSON, else
// the human view of "{prefix}/pulls/{n}". CommandError "current pull request
// response did not include number" when the item has none.
CliResult<> run_pr_current(const api::OmbrelApiClient& client, const PrCurrent& args);

// The unified diff text of the review bundle, unchanged (no line feed
// added; on a terminal with its control characters made visible), or
// {"diff": text} as JSON. The converter's error text is a CommandError.
CliResult<> run_pr_diff(const api::OmbrelApiClient& client, const PrDiff& args);

// Fetches the head branch into the local branch of the same name and checks
// it out, git's own messages going to the terminal; prints {"ok": true,
// "branch": name}. CommandError "pull response did not include headRefName",
// "pull request head branch {quoted} is not a valid branch name" (nothing
// run), "git fetch failed" (no checkout tried), "git checkout failed";
// IoError when git cannot be started.
CliResult<> run_pr_checkout(const api::OmbrelApiClient& client, const PrCheckout& args);

// The author test of `pr list --author`: the first non-blank "login" or
// "username" within the item's "author", else within its "user", equals
// `author` byte for byte. Items that are not objects fail.
bool pull_author_matches(const nlohmann::json& item, std::string_view author);

}  // namespace ombrel_cli::ombrel
