/*
 * Gathers one document of context for a repository. Only two steps end the command on failure:
 * resolving the repository and fetching its record. The viewer and CI job lookups are turned into
 * error values by value_or_error, and a missing branch or pull request leaves null. The CI list is
 * trimmed and its workflow contents are nulled before emit prints the five members.
 */
#include "ombrel/repo/repo_context.h"

#include <nlohmann/json.hpp>

#include "ombrel/api/repo_lookup.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/pr/pull_lookups.h"
#include "ombrel/shared/automation_labels.h"
#include "ombrel/shared/ci_jobs.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;
using nlohmann::json;

// A failed lookup becomes its error value in place of the answer, so one failing source does not
// stop the others.
json value_or_error(CliResult<json> result) {
  return result ? std::move(*result) : error_value(std::move(result.error()));
}

}  // namespace

CliResult<> run_repo_context(const api::OmbrelApiClient& client, const std::optional<std::string>& repo, bool json_output) {
  auto resolved = resolve_pr_repo(repo);
  if (!resolved) return std::unexpected(resolved.error());
  auto repository = client.request_json(ApiRequest::get(resolved->prefix));
  if (!repository) return std::unexpected(repository.error());
  json viewer = value_or_error(client.request_json(ApiRequest::get("/v1/viewer")));

  json branch;
  json current_pull;
  if (auto name = api::current_branch()) {
    // The branch name is moved into branch only after the pull-request search has used it.
    if (auto found = find_current_pr(client, resolved->owner, resolved->name, *name)) current_pull = std::move(*found);
    branch = std::move(*name);
  }

  json ci = value_or_error(client.request_json(ApiRequest::get("/v1/ci/jobs")
                                                   .with_query("owner", resolved->owner)
                                                   .with_query("repo", resolved->name)
                                                   .with_query("limit", "200")));
  retain_active_and_recent_finished_ci_jobs(ci);
  nullify_workflow_content(ci);
  // Names are promoted only for the human view; with --json the CI answer keeps its own member
  // layout.
  if (!json_output) promote_ci_job_names(ci);

  return emit(json{{"branch", std::move(branch)},
                   {"ci", std::move(ci)},
                   {"currentPullRequest", std::move(current_pull)},
                   {"repository", std::move(*repository)},
                   {"viewer", std::move(viewer)}},
              json_output);
}

}  // namespace ombrel_cli::ombrel
