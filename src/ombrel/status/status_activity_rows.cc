/*
 * Turns the status sources' JSON answers into flat rows for the terminal view and into the
 * automation catalog. Each public function finds the source's list with first_array and treats a
 * missing list as empty. It copies chosen members under fixed names, trying alternative keys in
 * turn. In run_status, status_automations_of_runs first narrows the automations to those named by
 * the displayed runs, status_automation_catalog shapes them, and status_automation_names maps id
 * to name so status_automation_human_rows can name each run. Error objects pass through the
 * automation functions unchanged.
 */
#include "ombrel/status/status_activity_rows.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "ombrel/shared/automation_labels.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_ci.h"
#include "ombrel/status/status_members.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// Alternative spellings shared by the run and invitation rows, tried in order.
constexpr std::string_view kCreatedKeys[] = {"createdAt", "created_at"};
constexpr std::string_view kInviterKeys[] = {"inviterLogin", "inviter"};

// Compares exactly, so callers lowercase the kind first.
bool is_pull_kind(std::string_view kind) { return kind == "pull" || kind == "pull_request"; }

// The list of a source, or none.
const json::array_t* list_of(const json& source) {
  // Returns the underlying array so callers can use size() and indexing.
  const json* list = first_array(source);
  return list ? &list->get_ref<const json::array_t&>() : nullptr;
}

// For example, targetKind "pull_request", number 12 and title "Fix" give "PR #12 · Fix"; with no
// kind the word is "Target".
std::string run_target(const json& run) {
  std::string kind = "Target";
  if (auto word = direct_string(run, {"triggerTargetKind", "targetKind"})) {
    // Lowercasing lets "Pull", "PULL_REQUEST" and "issue" map to the fixed words.
    const std::string lower = common::ascii_lowercase(std::move(*word));
    if (is_pull_kind(lower)) {
      kind = "PR";
    } else if (lower == "issue") {
      kind = "Issue";
    } else {
      kind = title_case_words(lower);
    }
  }
  std::optional<uint64_t> number;
  if (run.is_object()) {
    // triggerTargetNumber wins whenever the key exists, even when json_u64 yields nothing from it;
    // targetNumber is tried only when the key is absent.
    auto it = run.find("triggerTargetNumber");
    if (it == run.end()) it = run.find("targetNumber");
    if (it != run.end()) number = json_u64(*it);
  }
  const auto title = direct_string(run, {"triggerTargetTitle", "targetTitle"});
  if (number) {
    if (title) return fmt::format("{} #{} \u00b7 {}", kind, *number, *title);
    return fmt::format("{} #{}", kind, *number);
  }
  // Without a number the row shows the title alone, else only the kind, such as "Issue".
  return title ? *title : kind;
}

json run_row(const json& run, const AutomationNames& names) {
  const auto automation_id = direct_string(run, {"automationId", "automation_id"});
  std::string name = "Automation";
  // The name is the catalog's name for the id, else the id itself, else "Automation" when the run
  // has no id.
  if (automation_id) {
    const auto known = names.find(*automation_id);
    name = known != names.end() ? known->second : *automation_id;
  }
  return json{
      {"automationId", automation_id ? json(*automation_id) : json()},
      {"createdAt", copied_member(run, kCreatedKeys)},
      {"message", text_member(run, {"errorMessage", "error"})},
      {"name", std::move(name)},
      {"status", copied_member(run, {"status", "state"})},
      {"target", run_target(run)},
  };
}

// "{owner}/{name}", the name alone, or `fallback` when there is no name.
std::string repository_text(const json& item, std::string_view fallback) {
  const auto owner = direct_string(item, {"owner"});
  const auto name = direct_string(item, {"repo", "name"});
  // An owner without a name is ignored and the fallback is used.
  if (!name) return std::string(fallback);
  if (!owner) return *name;
  return fmt::format("{}/{}", *owner, *name);
}

std::string inbox_item_label(const json& notification) {
  const auto kind = direct_string(notification, {"targetKind", "target_kind"});
  // Any kind that is not a pull kind, including a missing one, is labelled "Issue".
  const char* label = kind && is_pull_kind(common::ascii_lowercase(*kind)) ? "PR" : "Issue";
  // The scalar is formatted as direct_scalar returns it, with no check that it is numeric.
  if (auto number = direct_scalar(notification, {"number"})) return fmt::format("{} #{}", label, *number);
  return label;
}

json inbox_row(const json& notification) {
  const auto actor = direct_string(notification, {"actorLogin", "actor_login"});
  const auto reason = direct_string(notification, {"reason"});
  return json{
      {"actor", actor ? json("@" + *actor) : json()},
      {"item", inbox_item_label(notification)},
      {"reason", reason ? json(title_case_words(*reason)) : json()},
      {"repository", repository_text(notification, "Unknown repository")},
      {"title", copied_member(notification, {"title"})},
      {"updatedAt", copied_member(notification, {"updatedAt", "updated_at"})},
  };
}

json catalog_row(const json& automation) {
  // The name is null when automation_display_label gives no label.
  const auto label = automation_display_label(automation);
  return json{
      {"accountKind", copied_member(automation, {"accountKind"})},
      {"accountLogin", copied_member(automation, {"accountLogin"})},
      {"enabled", copied_member(automation, {"enabled"})},
      {"id", copied_member(automation, {"id"})},
      {"name", label ? json(*label) : json()},
  };
}

}  // namespace

json status_automation_catalog(json automations) {
  // The error object is returned as-is, so the snapshot shows the error value instead of an empty
  // catalog.
  if (is_error_object(automations)) return automations;
  // "items" is always present, and stays empty when no list is found.
  json items = json::array();
  if (const auto* list = list_of(automations)) {
    for (const json& automation : *list) items.push_back(catalog_row(automation));
  }
  return json{{"items", std::move(items)}};
}

json status_automations_of_runs(json automations, const json& runs) {
  if (is_error_object(automations)) return automations;
  std::set<std::string, std::less<>> ids;
  if (const auto* list = list_of(runs)) {
    // Only the first kStatusRunRows runs count, the same bound status_automation_human_rows uses,
    // so the kept automations are those the displayed runs can name.
    for (size_t i = 0; i < list->size() && i < kStatusRunRows; ++i) {
      if (auto id = direct_string((*list)[i], {"automationId", "automation_id"})) ids.insert(std::move(*id));
    }
  }
  json named = json::array();
  if (const auto* list = list_of(automations)) {
    for (const json& automation : *list) {
      if (auto id = direct_string(automation, {"id"}); id && ids.contains(*id)) named.push_back(automation);
    }
  }
  // The result is a bare array of the original automation objects, not wrapped in "items".
  return named;
}

AutomationNames status_automation_names(const json& catalog) {
  AutomationNames names;
  if (const auto* list = list_of(catalog)) {
    for (const json& row : *list) {
      auto id = direct_string(row, {"id"});
      auto name = direct_string(row, {"name"});
      // A row lacking either string is skipped; with duplicate ids, insert_or_assign keeps the
      // last name.
      if (id && name) names.insert_or_assign(std::move(*id), std::move(*name));
    }
  }
  return names;
}

std::vector<json> status_automation_human_rows(const json& runs, const AutomationNames& names) {
  std::vector<json> rows;
  if (const auto* list = list_of(runs)) {
    // Capped at kStatusRunRows rows, in the order of the answer.
    for (size_t i = 0; i < list->size() && i < kStatusRunRows; ++i) rows.push_back(run_row((*list)[i], names));
  }
  return rows;
}

std::vector<json> status_unread_inbox_rows(const json& notifications) {
  std::vector<json> rows;
  if (const auto* list = list_of(notifications)) {
    // Capped at kStatusInboxRows rows.
    for (size_t i = 0; i < list->size() && i < kStatusInboxRows; ++i) rows.push_back(inbox_row((*list)[i]));
  }
  return rows;
}

// Repository invitations come first, then organization ones; neither list is capped.
std::vector<json> status_invitation_rows(const json& repository_invitations, const json& organization_invitations) {
  std::vector<json> rows;
  if (const auto* list = list_of(repository_invitations)) {
    for (const json& invitation : *list) {
      rows.push_back(json{
          {"createdAt", copied_member(invitation, kCreatedKeys)},
          {"from", text_member(invitation, kInviterKeys)},
          {"name", repository_text(invitation, "Repository")},
          {"role", text_member(invitation, {"permission", "role"})},
          {"type", "Repository"},
      });
    }
  }
  if (const auto* list = list_of(organization_invitations)) {
    for (const json& invitation : *list) {
      rows.push_back(json{
          {"createdAt", copied_member(invitation, kCreatedKeys)},
          {"from", text_member(invitation, kInviterKeys)},
          {"name", text_member(invitation, {"orgName", "orgHandle", "name"})},
          {"role", text_member(invitation, {"role"})},
          {"type", "Organization"},
      });
    }
  }
  return rows;
}

}  // namespace ombrel_cli::ombrel
