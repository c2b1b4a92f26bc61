/*
 * Builds the dashboard's CI value from a workflow-runs outcome, and the terminal rows shown of it.
 * status_ci_snapshot wraps the outcome. status_ci_runs takes first_array of the answer and turns
 * at most kStatusCiRuns items into run rows through ci_run_row, which reads both the run and its
 * "request" object. status_ci_human_rows later reads those run rows back by their keys ("ref",
 * "event", "message", "failedJobs"), so the two row shapes must change together. Failure is
 * decided by comparing ci_status_word forms against a fixed word list.
 */
#include "ombrel/status/status_ci.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/ci_jobs.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_members.h"
#include "output/status_words.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// Held in the form ci_status_word produces, which is why "action_required" and " Timed_Out " match
// while "timed out" does not.
constexpr std::string_view kFailureWords[] = {"error",   "failed",    "failure",        "errored",
                                              "blocked", "timed-out", "action-required"};
constexpr std::string_view kWorkflowPathKeys[] = {"workflowPath", "workflow_path"};

// Removes one copy of the suffix and reports whether it did, so a loop can strip repeats.
bool strip_suffix(std::string& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

// "deploy/.github/workflows/deploy_prod-app.yml" gives "Deploy Prod App".
std::string workflow_display_name(std::string_view path) {
  // Keeps only the text after the last slash; "a/b/" leaves an empty name, which gives "".
  const size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // All trailing ".yaml" go first, then all ".yml". So "ci.yml.yml" gives "ci", but
  // "build.yaml.yml" keeps its inner ".yaml" and becomes "Build.yaml".
  while (strip_suffix(name, ".yaml")) {
  }
  while (strip_suffix(name, ".yml")) {
  }
  std::replace(name.begin(), name.end(), '-', ' ');
  std::replace(name.begin(), name.end(), '_', ' ');
  return title_case_words(name);
}

// What started a run, as people say it: the branch, "tag {}", "PR #{}".
std::string trigger_label(std::string_view ref) {
  constexpr std::string_view kHeads = "refs/heads/";
  constexpr std::string_view kTags = "refs/tags/";
  constexpr std::string_view kPull = "refs/pull/";
  constexpr std::string_view kPullEnd = "/head";
  if (ref.starts_with(kHeads)) return std::string(ref.substr(kHeads.size()));
  if (ref.starts_with(kTags)) return fmt::format("tag {}", ref.substr(kTags.size()));
  // The length check stops the prefix and "/head" from overlapping. "refs/pull/head" has 14
  // characters, fewer than 10 + 5, so it is returned unchanged. "refs/pull//head" gives "PR #",
  // and "refs/pull/7/merge" is left whole.
  if (ref.starts_with(kPull) && ref.size() >= kPull.size() + kPullEnd.size() && ref.ends_with(kPullEnd)) {
    return fmt::format("PR #{}", ref.substr(kPull.size(), ref.size() - kPull.size() - kPullEnd.size()));
  }
  return std::string(ref);
}

// Names of jobs whose status (else state) is a failure word. The name comes from name, jobName or
// jobId. A failing job with none of these is skipped, and repeated names are kept, so "lint" can
// appear twice.
json failed_jobs(const json& run) {
  json names = json::array();
  if (!run.is_object()) return names;
  const auto jobs = run.find("jobs");
  if (jobs == run.end() || !jobs->is_array()) return names;
  for (const json& job : *jobs) {
    const auto status = direct_string(job, {"status", "state"});
    if (!status || !status_is_failure(*status)) continue;
    if (auto name = direct_string(job, {"name", "jobName", "jobId"})) names.push_back(std::move(*name));
  }
  return names;
}

json ci_run_row(const json& run) {
  // An absent "request", or a run that is not an object, points the lookups at this static null
  // value, so the request fields come out null. Being static, the pointer stays valid for the
  // whole function.
  static const json kNoRequest;
  const json* request = &kNoRequest;
  if (run.is_object()) {
    if (const auto it = run.find("request"); it != run.end()) request = &*it;
  }
  const auto path = direct_string(*request, kWorkflowPathKeys);
  const auto ref = direct_string(*request, {"ref"});
  // The first key present wins even when its value is null. The tests show "status": null hiding
  // "state": "failed", and "workflowRunId" chosen over "id". Text members are trimmed.
  return json{
      {"createdAt", copied_member(run, {"createdAt", "created_at"})},
      {"event", text_member(*request, {"eventName", "event"})},
      {"failedJobs", failed_jobs(run)},
      {"finishedAt", copied_member(run, {"finishedAt", "finished_at"})},
      {"id", copied_member(run, {"workflowRunId", "id"})},
      {"message", text_member(run, {"error", "errorMessage"})},
      {"name", path ? json(workflow_display_name(*path)) : json()},
      {"ref", ref ? json(trigger_label(*ref)) : json()},
      {"sha", text_member(*request, {"sha"})},
      {"startedAt", copied_member(run, {"startedAt", "started_at"})},
      {"status", copied_member(run, {"status", "state"})},
      {"workflowPath", path ? json(*path) : json()},
  };
}

// The run row's own message comes first. Otherwise its string job names are joined after "Failed:
// ", skipping non-strings, so ["lint", 3, "test"] gives "Failed: lint, test". With no names the
// result is null.
json human_message(const json& row) {
  if (auto message = direct_string(row, {"message"})) return std::move(*message);
  std::vector<std::string> names;
  if (const auto jobs = row.find("failedJobs"); jobs != row.end() && jobs->is_array()) {
    for (const json& job : *jobs) {
      if (job.is_string()) names.push_back(job.get<std::string>());
    }
  }
  if (names.empty()) return nullptr;
  return fmt::format("Failed: {}", fmt::join(names, ", "));
}

json human_row(const json& row) {
  // The event is title-cased ("pull_request" gives "Pull Request"), and a blank event gives null.
  // The branch is the run row's already labelled "ref".
  const auto event = direct_string(row, {"event"});
  return json{
      {"branch", copied_member(row, {"ref"})},
      {"createdAt", copied_member(row, {"createdAt"})},
      {"event", event ? json(title_case_words(*event)) : json()},
      {"message", human_message(row)},
      {"name", copied_member(row, {"name"})},
      {"status", copied_member(row, {"status"})},
  };
}

std::string repo_parts_text(const api::RepoParts& repository) {
  return fmt::format("{}/{}", repository.owner, repository.name);
}

}  // namespace

json status_ci_snapshot() {
  // Used when no repository is known, so no request was made.
  return json{{"available", false}, {"message", kNoRepositoryMessage}, {"reason", kNoRepositoryReason}};
}

// A failed request keeps only its message and the repository. A good answer copies "pagination",
// which is null when absent or when the answer is a bare list.
json status_ci_snapshot(const api::RepoParts& repository, CliResult<json> outcome) {
  if (!outcome) {
    return json{{"available", false}, {"error", outcome.error().message()}, {"repository", repo_parts_text(repository)}};
  }
  return json{
      {"available", true},
      {"pagination", copied_member(*outcome, {"pagination"})},
      {"repository", repo_parts_text(repository)},
      {"workflowRuns", status_ci_runs(*outcome)},
  };
}

std::vector<json> status_ci_runs(const json& answer) {
  std::vector<json> rows;
  const json* runs = first_array(answer);
  if (!runs) return rows;
  for (const json& run : *runs) {
    // The check comes before the push, so exactly the first ten items are kept. An item that is
    // not an object still gives a row.
    if (rows.size() == kStatusCiRuns) break;
    rows.push_back(ci_run_row(run));
  }
  return rows;
}

bool status_is_failure(std::string_view word) {
  const std::string form = ci_status_word(word);
  return std::find(std::begin(kFailureWords), std::end(kFailureWords), form) != std::end(kFailureWords);
}

std::string title_case_words(std::string_view text) { return format_status(text); }

// A value without a "workflowRuns" array, such as the no-repository value, gives no rows.
std::vector<json> status_ci_human_rows(const json& ci) {
  std::vector<json> rows;
  if (!ci.is_object()) return rows;
  const auto runs = ci.find("workflowRuns");
  if (runs == ci.end() || !runs->is_array()) return rows;
  for (const json& row : *runs) rows.push_back(human_row(row));
  return rows;
}

}  // namespace ombrel_cli::ombrel
