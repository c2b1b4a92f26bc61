/*
 * Shapes CI job lists. ci_job_is_finished reads finish-time members first, then status words
 * normalized by ci_status_word. retain_active_and_recent_finished_ci_jobs uses it, through
 * retain_in, to drop finished jobs past kRecentFinishedCiJobs and to keep a "count" in step.
 * promote_ci_job_names walks a value recursively and gives each job a "jobName". ci_paging_query
 * picks the single "limit" pair sent.
 */
#include "ombrel/shared/ci_jobs.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

constexpr std::string_view kFinishKeys[] = {"finishedAt", "finished_at", "completedAt", "completed_at"};
constexpr std::string_view kStatusKeys[] = {"status", "state", "conclusion"};
constexpr std::string_view kTerminalWords[] = {
    "error",    "stale",     "failed",    "success",   "failure",   "skipped",        "neutral",
    "canceled", "cancelled", "succeeded", "completed", "timed-out", "action-required",
};
constexpr std::string_view kJobIdKeys[] = {"runId", "run_id", "jobRunId", "job_run_id", "id"};
constexpr std::string_view kRequestNameKeys[] = {"jobName", "job_name", "jobId", "job_id", "name"};

// The word is normalized before the table lookup, so "TIMED_OUT" matches "timed-out".
bool is_terminal_word(std::string_view status) {
  const std::string word = ci_status_word(status);
  return std::find(std::begin(kTerminalWords), std::end(kTerminalWords), word) != std::end(kTerminalWords);
}

// Moves every job into a fresh array, then replaces the original, so the moved-from elements are
// never read again.
void retain_in(json& jobs) {
  unsigned finished = 0;
  json kept = json::array();
  for (json& job : jobs) {
    // The counter rises only for finished jobs, because of the short-circuit. With a limit of 10,
    // the eleventh finished job and every later one are skipped, while unfinished jobs are always
    // kept.
    if (ci_job_is_finished(job) && ++finished > kRecentFinishedCiJobs) continue;
    kept.push_back(std::move(job));
  }
  jobs = std::move(kept);
}

bool has_non_null(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

}  // namespace

std::string ci_status_word(std::string_view word) {
  std::string out(common::trim(word));
  for (char& c : out) {
    c = c == '_' ? '-' : common::ascii_lower(c);
  }
  return out;
}

api::ApiRequest ci_paging_query(api::ApiRequest request, const PaginationArgs& paging) {
  // An explicit --limit wins even when it is 0. --per-page is used only when --limit is absent,
  // and 200 only when both are absent.
  const uint32_t limit = paging.limit.value_or(paging.per_page.value_or(kDefaultCiJobLimit));
  return std::move(request).with_query("limit", limit);
}

bool ci_job_is_finished(const json& job) {
  if (!job.is_object()) return false;
  for (std::string_view key : kFinishKeys) {
    const auto it = job.find(key);
    // A null or blank-string finish time is passed over. A non-string value such as 0 or false
    // counts as finished.
    if (it == job.end() || it->is_null()) continue;
    if (it->is_string() && common::is_blank(it->get_ref<const std::string&>())) continue;
    return true;
  }
  for (std::string_view key : kStatusKeys) {
    const auto it = job.find(key);
    // Non-string status members are ignored, so a numeric "state" never makes a job finished.
    if (it == job.end() || !it->is_string()) continue;
    if (is_terminal_word(it->get_ref<const std::string&>())) return true;
  }
  return false;
}

void retain_active_and_recent_finished_ci_jobs(json& list) {
  if (list.is_array()) {
    retain_in(list);
    return;
  }
  if (!list.is_object()) return;
  const auto jobs = list.find("jobs");
  // Only an array under "jobs" is trimmed. Any other shape returns untouched, before "count" is
  // looked at.
  if (jobs == list.end() || !jobs->is_array()) return;
  retain_in(*jobs);
  const auto count = list.find("count");
  // "count" is rewritten only when already present, even if nothing was removed. It is never
  // added.
  if (count != list.end()) *count = static_cast<uint64_t>(jobs->size());
}

void promote_ci_job_names(json& value) {
  if (value.is_array()) {
    for (json& element : value) promote_ci_job_names(element);
    return;
  }
  if (!value.is_object()) return;
  // Any one of the id keys with a non-null value makes the object a job. {"id": null} is not one.
  const bool is_job = std::any_of(std::begin(kJobIdKeys), std::end(kJobIdKeys),
                                  [&](std::string_view key) { return has_non_null(value, key); });
  if (is_job) {
    const json* source = nullptr;
    // A present jobName is taken even when null. So {"jobName": null, "job_name": "lint"} keeps
    // jobName null and still loses job_name.
    if (const auto own = value.find("jobName"); own != value.end()) {
      source = &*own;
    } else if (const auto snake = value.find("job_name"); snake != value.end()) {
      source = &*snake;
    } else if (const auto request = value.find("request"); request != value.end() && request->is_object()) {
      for (std::string_view key : kRequestNameKeys) {
        const auto it = request->find(key);
        if (it != request->end() && !it->is_null()) {
          source = &*it;
          break;
        }
      }
    }
    if (source) {
      // The name is copied first, because source points inside value itself: its own jobName,
      // job_name, or a member of its request.
      json name = *source;
      value["jobName"] = std::move(name);
      // job_name is erased whichever source supplied the name.
      value.erase("job_name");
    }
  }
  // Recursion runs after this object has read its request. A request with its own id is therefore
  // named as a job too, and its job_name has already reached the parent.
  for (json& member : value) promote_ci_job_names(member);
}

}  // namespace ombrel_cli::ombrel
