// The shaping of CI job lists (`omb ci list`, and the repository context):
// the "limit" query, which jobs count as finished, the trimming of finished
// jobs and the display name every job gets under "jobName".
//
// A job list answer is either an array of jobs or an object holding that
// array under "jobs" and its length under "count"; every operation here
// handles both and leaves any other shape as it is.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "grammar/platform/shared_args.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// The most finished jobs a trimmed list keeps, in answer order.
inline constexpr unsigned kRecentFinishedCiJobs = 10;
// The "limit" sent when neither --limit nor --per-page is given.
inline constexpr uint32_t kDefaultCiJobLimit = 200;

// `request` with the pair "limit": --limit, else --per-page, else 200.
// --page and --cursor are never sent.
api::ApiRequest ci_paging_query(api::ApiRequest request, const PaginationArgs& paging);

// True when `job` is an object with a finish time (the first present,
// non-null, non-blank of finishedAt, finished_at, completedAt, completed_at;
// a member of another kind than string counts whatever its value) or with a
// terminal word in status, state or conclusion (trimmed, ASCII lower-cased,
// "_" read as "-"): error, stale, failed, success, failure, skipped,
// neutral, canceled, cancelled, succeeded, completed, timed-out,
// action-required.
bool ci_job_is_finished(const nlohmann::json& job);

// A status word in the form the CI checks compare: surrounding white space
// removed, ASCII letters lower-cased and "_" read as "-" (" Timed_Out "
// gives "timed-out"); other characters stay.
std::string ci_status_word(std::string_view word);

// Keeps every unfinished job and the first kRecentFinishedCiJobs finished
// ones, in answer order; a "count" member beside "jobs" is set to the number
// kept (never added).
void retain_active_and_recent_finished_ci_jobs(nlohmann::json& list);

// At any depth, gives every job (an object with a non-null runId, run_id,
// jobRunId, job_run_id or id) a "jobName": its own jobName, else its
// job_name, else the first non-null jobName, job_name, jobId, job_id or name
// of its "request" object; job_name is then removed.
void promote_ci_job_names(nlohmann::json& value);

}  // namespace ombrel_cli::ombrel
