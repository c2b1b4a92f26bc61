// The dashboard's CI section: the "ci" value of the snapshot, made from the
// repository of the current directory and the answer (or error) of its
// recent workflow runs, and the rows the terminal view shows of it.
//
// The CI value has one of three shapes:
//   no repository   {"available": false, "message": "Recent CI requires a
//                    current repository.", "reason": "no_repository_context"}
//   request failed  {"available": false, "error": "...", "repository": "o/n"}
//   answer          {"available": true, "pagination": ..., "repository": "o/n",
//                    "workflowRuns": [at most 10 CI run rows]}
//
// A CI run row: createdAt, event, failedJobs, finishedAt, id, message, name,
// ref, sha, startedAt, status, workflowPath. A human CI row: branch,
// createdAt, event, message, name, status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "ombrel/api/repo_lookup.h"

namespace ombrel_cli::ombrel {

inline constexpr std::string_view kNoRepositoryMessage = "Recent CI requires a current repository.";
inline constexpr std::string_view kNoRepositoryReason = "no_repository_context";
// The most runs the section keeps of an answer, in answer order.
inline constexpr size_t kStatusCiRuns = 10;

// The CI value without a repository (no request was made).
nlohmann::json status_ci_snapshot();
// The CI value of `repository` from the outcome of its request.
nlohmann::json status_ci_snapshot(const api::RepoParts& repository, CliResult<nlohmann::json> outcome);

// The CI run rows of the first kStatusCiRuns items of first_array of the
// answer (none when it has no list). An item that is not an object gives a
// row of nulls with an empty "failedJobs".
std::vector<nlohmann::json> status_ci_runs(const nlohmann::json& answer);

// True for error, failed, failure, errored, blocked, timed-out and
// action-required, read as ci_status_word (" Timed_Out " is one).
bool status_is_failure(std::string_view word);

// The words of `text` (split at "_", "-" and " ", empty pieces dropped),
// each with its first character in full Unicode upper case and the rest in
// ASCII lower case, joined by single blanks: "in--progress_" gives
// "In Progress", "" gives "".
std::string title_case_words(std::string_view text);

// One human CI row per item of the value's "workflowRuns" array, in order.
std::vector<nlohmann::json> status_ci_human_rows(const nlohmann::json& ci);

}  // namespace ombrel_cli::ombrel
