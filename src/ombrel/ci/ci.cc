/*
 * Runs the `omb ci` subcommands by building one API client, then choosing each subcommand's
 * handling at compile time through std::visit over the command variant. `list` and `usage` resolve
 * the repository into owner and repo query parameters. `view`, `logs`, `watch` and `cancel` put
 * the run id into a /v1/ci/jobs path as one checked segment. Each branch hands its request to
 * emit, emit_ci_logs, run_request or follow_ci_logs, and any error before that is returned
 * unchanged.
 */
#include "ombrel/ci/ci.h"

#include <memory>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/ci/ci_follow.h"
#include "ombrel/ci/ci_logs.h"
#include "ombrel/shared/automation_labels.h"
#include "ombrel/shared/ci_jobs.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {

using api::ApiRequest;
using api::OmbrelApiClient;

// "/v1/ci/jobs/{run}{rest}", the run id escaped as one path segment.
CliResult<std::string> job_path(std::string_view run_id, std::string_view rest = "") {
  // A run id that checked_segment rejects ends the command with that error before any request is
  // sent.
  auto segment = api::checked_segment(run_id);
  if (!segment) return std::unexpected(segment.error());
  return "/v1/ci/jobs/" + *segment + std::string(rest);
}

// GET `path` with the resolved repository's owner and repo in the query.
CliResult<ApiRequest> repository_query(std::string path, const std::optional<std::string>& repo) {
  auto parts = api::resolve_repo(repo);
  if (!parts) return std::unexpected(parts.error());
  return ApiRequest::get(std::move(path)).with_query("owner", parts->owner).with_query("repo", parts->name);
}

CliResult<> list_runs(const OmbrelApiClient& client, const CiList& c) {
  auto request = repository_query("/v1/ci/jobs", c.repo);
  if (!request) return std::unexpected(request.error());
  // Trimming applies only when neither limit nor per_page was given, so an explicitly requested
  // page is printed as the server sends it.
  const bool trim = !c.pagination.limit && !c.pagination.per_page;
  auto answer = client.request_json(ci_paging_query(std::move(*request), c.pagination));
  if (!answer) return std::unexpected(answer.error());
  if (trim) retain_active_and_recent_finished_ci_jobs(*answer);
  nullify_workflow_content(*answer);
  // Job names are promoted only for human output, so --json output differs from the answer only by
  // the trimming and the nullified workflow content.
  if (!c.json) promote_ci_job_names(*answer);
  return emit(std::move(*answer), c.json);
}

CliResult<> logs_once(const OmbrelApiClient& client, const std::string& run_id, bool json) {
  auto path = job_path(run_id, "/logs");
  if (!path) return std::unexpected(path.error());
  auto answer = client.request_json(ApiRequest::get(std::move(*path)));
  if (!answer) return std::unexpected(answer.error());
  return emit_ci_logs(*answer, json);
}

}  // namespace

CliResult<> run_ci(const CiCommand& command) {
  auto built = OmbrelApiClient::from_env_and_config();
  if (!built) return std::unexpected(built.error());
  // The client is shared because follow_ci_logs may leave a request running on its own thread
  // after Ctrl-C ends the command.
  auto client = std::make_shared<const OmbrelApiClient>(std::move(*built));
  return std::visit(
      [&](const auto& c) -> CliResult<> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CiList>) {
          return list_runs(*client, c);
        } else if constexpr (std::is_same_v<T, CiView>) {
          auto path = job_path(c.run_id);
          if (!path) return std::unexpected(path.error());
          return run_request(*client, ApiRequest::get(std::move(*path)), c.json);
        } else if constexpr (std::is_same_v<T, CiLogs>) {
          // Without --follow the logs are read once, as a whole JSON value.
          if (!c.follow) return logs_once(*client, c.run_id, c.json);
          auto path = job_path(c.run_id, "/logs");
          if (!path) return std::unexpected(path.error());
          return follow_ci_logs(client, ApiRequest::get(std::move(*path)), c.json);
        } else if constexpr (std::is_same_v<T, CiWatch>) {
          // `watch` prints the logs once, exactly as `logs` without --follow does.
          return logs_once(*client, c.run_id, c.json);
        } else if constexpr (std::is_same_v<T, CiCancel>) {
          auto path = job_path(c.run_id, "/cancel");
          if (!path) return std::unexpected(path.error());
          // Cancelling is a POST to the job's /cancel path, so the request is filled in field by
          // field.
          ApiRequest request;
          request.path = std::move(*path);
          request.method = ApiMethod::Post;
          return run_request(*client, std::move(request), c.json);
        } else {
          // Any other variant alternative fails this assertion at compile time until it gets its
          // own branch.
          static_assert(std::is_same_v<T, CiUsage>);
          auto request = repository_query("/v1/ci/usage", c.repo);
          if (!request) return std::unexpected(request.error());
          return run_request(*client, std::move(*request), c.json);
        }
      },
      command);
}

}  // namespace ombrel_cli::ombrel
