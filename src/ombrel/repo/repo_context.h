// `omb repo context`: what an agent or a developer needs before working in a
// repository, in one document:
//   {"branch", "ci", "currentPullRequest", "repository", "viewer"}
// Only the repository (its resolution and its record) is required; every
// other source falls back on its own to null or {"error": text}.
#pragma once

#include <optional>
#include <string>

#include "error.h"
#include "ombrel/api/client.h"

namespace ombrel_cli::ombrel {

// In order: the repository (-R, else origin) and GET of its record (both
// fatal); GET /v1/viewer; the current git branch (null on any failure); its
// open pull request (null without a branch or on any failure); GET
// /v1/ci/jobs owner, repo, limit=200, keeping the unfinished and the ten
// most recent finished jobs, workflow contents nulled and, for the human
// view only, job names promoted. Printed with emit.
CliResult<> run_repo_context(const api::OmbrelApiClient& client, const std::optional<std::string>& repo, bool json);

}  // namespace ombrel_cli::ombrel
