/*
 * Builds the check rows of one pull request and prints its human view. pull_request_checks fetches
 * the status document, whose failure is fatal, and turns its check runs into CI rows. Only when a
 * repository id can be found in the pull-request answer, or through a repository request, does it
 * fetch up to 100 AI runs. It keeps the runs that target this pull request and appends one
 * Automation row for each, labelled from the automations list when that request succeeds. Those
 * later requests go through optional_answer, so a failure only drops rows or leaves the fallback
 * label. The remaining helpers shape the answer into the document that emit_pull_request_human
 * prints, with the body last.
 */
#include "ombrel/pr/pr_checks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/white_space.h"
#include "ombrel/shared/automation_labels.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"
#include "output/human_output.h"
#include "output/markdown_output.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// Shown in place of a body that is absent or blank after trimming.
constexpr std::string_view kNoDescription = "_No description provided._";
// Key spellings the server may send. The camelCase and snake_case forms are both accepted.
constexpr std::string_view kRepositoryIdKeys[] = {"repositoryId", "repository_id"};
constexpr std::string_view kAutomationIdKeys[] = {"automationId", "automation_id"};
// Target kinds that count as a pull request. They are compared exactly, so "Pull" or "pulls" do
// not match.
constexpr std::string_view kPullTargetKinds[] = {"pull", "pull_request", "pull-request"};

// The value of the first of `keys` the object has, whatever it holds (a
// present null included); null when none is present.
json first_present(const json& object, KeyList keys) {
  for (std::string_view key : keys) {
    const auto it = object.find(key);
    if (it != object.end()) return *it;
  }
  return nullptr;
}

json check_row(const json& run) {
  // Every row starts with all six keys, so a non-object run still yields a CI row whose other
  // members are all null.
  json row = {{"name", nullptr},   {"source", "CI"},       {"status", nullptr},
              {"required", nullptr}, {"startedAt", nullptr}, {"finishedAt", nullptr}};
  if (!run.is_object()) return row;
  row["name"] = first_present(run, {"name"});
  // A non-empty string conclusion wins over status: conclusion "success" with status "completed"
  // gives "success". An empty or null conclusion falls back to status, whatever type that has.
  const auto conclusion = run.find("conclusion");
  if (conclusion != run.end() && conclusion->is_string() && !conclusion->get_ref<const std::string&>().empty()) {
    row["status"] = *conclusion;
  } else {
    row["status"] = first_present(run, {"status"});
  }
  row["required"] = first_present(run, {"required"});
  // Spellings are tried in the order listed, and the first one present wins even when it is null.
  // So "finishedAt": null hides a later "completedAt".
  row["startedAt"] = first_present(run, {"startedAt", "started_at"});
  row["finishedAt"] = first_present(run, {"finishedAt", "finished_at", "completedAt", "completed_at"});
  return row;
}

std::optional<uint64_t> run_target_number(const json& run) {
  // A present camelCase value that is neither a number nor digits (for example "12x") does not end
  // the loop, so the snake_case value can still supply the number.
  for (std::string_view key : {"triggerTargetNumber", "trigger_target_number"}) {
    const auto it = run.find(key);
    if (it == run.end()) continue;
    // A non-negative integer, or its decimal text with an optional "+".
    if (auto number = json_u64_or_digits(*it)) return number;
  }
  return std::nullopt;
}

bool is_pull_target(const json& run) {
  const std::optional<std::string> kind = find_string_key(run, {"triggerTargetKind", "trigger_target_kind"});
  // The kind read by find_string_key must equal one of kPullTargetKinds exactly.
  if (!kind) return false;
  for (std::string_view pull : kPullTargetKinds) {
    if (*kind == pull) return true;
  }
  return false;
}

// The label of the automation `id` in the automations answer: the first
// item of that id that has one.
std::optional<std::string> automation_label(const json* automations, std::string_view id) {
  // A null automations pointer means the list was not fetched or its request failed. The caller
  // then uses the fallback label.
  if (!automations) return std::nullopt;
  const json* items = first_array(*automations);
  if (!items) return std::nullopt;
  for (const json& item : *items) {
    // Items with another id are skipped. An item with the right id but no label is skipped too, so
    // a later item with the same id can still supply the label.
    if (direct_identifier(item, {"id"}) != id) continue;
    if (auto label = automation_display_label(item)) return label;
  }
  return std::nullopt;
}

// A request of the checks that may fail without a trace.
std::optional<json> optional_answer(const api::OmbrelApiClient& client, const api::ApiRequest& request) {
  // Any error of this request is dropped; the caller sees only whether an answer came.
  auto answer = client.request_json(request);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

CliResult<> run_pr_status(const api::OmbrelApiClient& client, const PrStatus& args) {
  // Repository resolution can fail before any request is made. On success, run_request prints the
  // status answer.
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  return run_request(client, api::ApiRequest::get(pull_path(*repo, args.number, "/status")), args.json);
}

CliResult<std::vector<json>> pull_request_checks(const api::OmbrelApiClient& client, const PrRepo& repo,
                                                 uint64_t number, const json& pull_request) {
  // The only request in this function whose failure is returned to the caller.
  auto status = client.request_json(api::ApiRequest::get(pull_path(repo, number, "/status")));
  if (!status) return std::unexpected(status.error());
  std::vector<json> rows = check_run_rows(*status);

  // The id comes from the pull-request answer first. Only when it is missing is the repository
  // itself fetched, and if that fails or has no id, only the CI rows are returned.
  std::optional<std::string> repository_id = extract_repository_id(pull_request);
  if (!repository_id) {
    if (auto repository = optional_answer(client, api::ApiRequest::get(repo.prefix))) {
      repository_id = direct_identifier(*repository, {"id", "repositoryId", "repository_id"});
    }
  }
  if (!repository_id) return rows;

  const std::optional<json> runs =
      optional_answer(client, api::ApiRequest::get("/v1/ai/runs").with_query("limit", "100"));
  if (!runs) return rows;
  const std::vector<const json*> related = related_automation_runs(*runs, *repository_id, number);
  // With no related run, the automations list is never requested.
  if (related.empty()) return rows;

  const std::optional<json> automations = optional_answer(client, api::ApiRequest::get("/v1/automations"));
  // A failed automations request passes nullptr, which gives every row the label "Automation
  // {id}".
  for (json& row : automation_run_rows(related, automations ? &*automations : nullptr)) {
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<json> check_run_rows(const json& status) {
  if (!status.is_object()) return {};
  auto runs = status.find("checkRuns");
  // check_runs is read only when checkRuns is absent. A present checkRuns wins even when it is
  // empty or not an array, and then no rows result.
  if (runs == status.end()) runs = status.find("check_runs");
  if (runs == status.end() || !runs->is_array()) return {};
  std::vector<json> rows;
  rows.reserve(runs->size());
  for (const json& run : *runs) rows.push_back(check_row(run));
  return rows;
}

std::optional<std::string> extract_repository_id(const json& value) {
  // Lookup order is the top-level keys, then the "repository" object, then "detail" recursively,
  // so a chain of nested detail objects is followed to any depth.
  if (auto id = direct_identifier(value, kRepositoryIdKeys)) return id;
  if (!value.is_object()) return std::nullopt;
  if (const auto repository = value.find("repository"); repository != value.end()) {
    if (auto id = direct_identifier(*repository, {"id", "repositoryId", "repository_id"})) return id;
  }
  if (const auto detail = value.find("detail"); detail != value.end()) return extract_repository_id(*detail);
  return std::nullopt;
}

std::vector<const json*> related_automation_runs(const json& runs, std::string_view repository_id,
                                                 uint64_t number) {
  std::vector<const json*> related;
  const json* items = first_array(runs);
  if (!items) return related;
  for (const json& run : *items) {
    // Every condition must hold. Ids are compared as the text that direct_identifier returns, so
    // the number 7 matches "7" while "07" does not.
    if (direct_identifier(run, kRepositoryIdKeys) != repository_id) continue;
    if (!run.is_object() || run_target_number(run) != number) continue;
    if (!is_pull_target(run) || !direct_identifier(run, kAutomationIdKeys)) continue;
    // The result points into `runs`, so it stays valid only while `runs` is alive and unchanged.
    related.push_back(&run);
  }
  return related;
}

std::vector<json> automation_run_rows(const std::vector<const json*>& runs, const json* automations) {
  std::vector<json> rows;
  rows.reserve(runs.size());
  for (const json* run : runs) {
    // related_automation_runs already required an automation id, so value_or("") only guards the
    // type.
    const std::string id = direct_identifier(*run, kAutomationIdKeys).value_or("");
    // Label from the automations list, else "Automation {id}", for example "Automation a3".
    std::string name = automation_label(automations, id).value_or(fmt::format("Automation {}", id));
    rows.push_back({{"automationId", id},
                    {"name", std::move(name)},
                    {"source", "Automation"},
                    {"status", first_present(*run, {"status"})},
                    {"required", nullptr},
                    {"startedAt", first_present(*run, {"startedAt", "started_at"})},
                    {"finishedAt", first_present(*run, {"finishedAt", "finished_at"})}});
  }
  return rows;
}

// Returns the answer itself when "detail" is missing or is not an object.
const json& pull_request_detail(const json& answer) {
  if (answer.is_object()) {
    const auto detail = answer.find("detail");
    if (detail != answer.end() && detail->is_object()) return *detail;
  }
  return answer;
}

std::optional<std::string> pull_request_body(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  if (const auto detail = answer.find("detail"); detail != answer.end() && detail->is_object()) {
    const auto body = detail->find("body");
    if (body != detail->end() && body->is_string()) return body->get<std::string>();
  }
  const auto body = answer.find("body");
  if (body != answer.end() && body->is_string()) return body->get<std::string>();
  return std::nullopt;
}

json pull_request_human_response(const json& answer, json pull_request, const std::vector<json>& checks) {
  json document = json::object();
  document["pullRequest"] = std::move(pull_request);
  // Array members are copied only when the answer has "detail". Assigning "checks" afterwards
  // overwrites any copied "checks", while a copied "pullRequest" replaces the object set just
  // above.
  if (answer.is_object() && answer.contains("detail")) {
    for (const auto& [key, value] : answer.items()) {
      if (key != "detail" && value.is_array()) document[key] = value;
    }
  }
  document["checks"] = checks;
  return document;
}

CliResult<> emit_pull_request_human(json document, std::optional<std::string> body) {
  // Pull-request links are canonicalised before printing, and each printing step returns on its
  // first error.
  canonicalize_pull_urls(document);
  if (auto printed = print_human_with_root_title(document); !printed) return printed;
  if (auto written = write_stdout("\n"); !written) return written;
  // A body of only white space trims to empty and shows kNoDescription.
  const std::string_view trimmed = body ? common::trim(*body) : std::string_view();
  return print_markdown(fmt::format("## Body\n\n{}", trimmed.empty() ? kNoDescription : trimmed));
}

}  // namespace ombrel_cli::ombrel
