// `omb status`: the signed-in account's dashboard, gathered from nine
// platform sources at once and printed as one JSON document (--json) or as
// the terminal view under "Status".
//
// The snapshot (members in byte order):
//   admin        the viewer's first admin, isAdmin or siteAdmin boolean, else false
//   automations  status_automation_catalog of GET /v1/automations
//   ci           status_ci_snapshot of GET /v1/ci/workflow-runs
//   cli_tip      only inside a repository: "Tip: Run `omb repo context` ..."
//   inbox        {notifications, organizationInvitations, repositoryInvitations}
//   issues       GET /v1/issues/mine
//   pullTotals   {draft: status_total_draft_pulls or null, open: the authored count}
//   pulls        GET /v1/pulls/mine (the first page)
//   runs         GET /v1/ai/runs
//   viewer       GET /v1/viewer
// A source whose request failed stands as its error value, except the
// viewer, whose failure ends the command with nothing printed.
#pragma once

#include "error.h"
#include "grammar/platform/json_output.h"

namespace ombrel_cli::ombrel {

inline constexpr const char* kStatusCliTip = "Tip: Run `omb repo context` to get more info about the current repo.";

// Runs `omb status` to its end; the first failure is returned unprinted.
// The repository comes from the `origin` remote of the current directory
// alone; without one (or outside a checkout) there is no CI request, no
// cli_tip and no tip line.
CliResult<> run_status(const cli::JsonOutput& output);

}  // namespace ombrel_cli::ombrel
