// `omb repo`: one platform request per subcommand, its answer printed as it
// comes (run_request), except `clone` (clone.h) and `context`
// (repo_context.h), which are handed on with the client.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/repo_command.h"

namespace ombrel_cli::ombrel {

// Builds the client first; then, by subcommand:
//   list                       GET    /v1/repositories          page, per_page, cursor
//   view                       GET    {repo}
//   create                     POST   /v1/repositories          create body
//   fork                       POST   {repo}/fork               no body
//   branches                   GET    {repo}/branches           page, per_page, query, exact_names...
//   activity-summary           GET    {repo}/activity-summary
//   release-tag-range-default  GET    {repo}/releases/tag-range-default   tag_name
//   edit                       PATCH  {repo}                    edit body
//   delete                     DELETE {repo}
// where {repo} is the prefix of -R / REPO, else of the `origin` remote,
// resolved before anything is sent.
CliResult<> run_repo(const RepoCommand& command);

// {"autoInit", "defaultBranch", "description", "name", "owner", "private"}:
// every key present, null when not given; "private" false with --public,
// true with --private; "autoInit" true or null, never false.
nlohmann::json repo_create_body(const RepoCreate& args);

// {"defaultBranch", "description", "private"}, null when not given.
nlohmann::json repo_edit_body(const RepoEdit& args);

}  // namespace ombrel_cli::ombrel
