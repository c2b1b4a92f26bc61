/*
 * Rewrites JSON answers in place for display. It fills in automation labels from whichever
 * name-like member a record carries, adds an id and a name to automation runs, and nulls
 * workflow-file contents at any depth. The list helpers act only on an array answer or its "items"
 * array and leave other shapes untouched.
 */
#include "ombrel/shared/automation_labels.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "common/white_space.h"
#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// The order within each array is the order of preference when a record has more than one of these
// members.
constexpr std::string_view kOwnNames[] = {"name", "automationName", "displayName"};
constexpr std::string_view kBotHandles[] = {"botHandle", "bot_handle", "botSlug", "bot_slug"};
constexpr std::string_view kBotNames[] = {"handle", "slug", "login", "username", "name"};

// The item list of a list answer, or null.
json* item_list(json& answer) {
  if (answer.is_array()) return &answer;
  if (answer.is_object()) {
    const auto items = answer.find("items");
    if (items != answer.end() && items->is_array()) return &*items;
  }
  return nullptr;
}

// A present "automation" member is returned whatever its type; the caller's is_object check then
// rejects a wrapper that is not an object.
const json& automation_record(const json& value) {
  if (value.is_object()) {
    const auto wrapped = value.find("automation");
    if (wrapped != value.end()) return *wrapped;
  }
  return value;
}

// Letters are compared while '-' and '_' are skipped, so "workflow_content", "workflow-content"
// and "WorkflowContent" match. "workflowContents" fails, because a letter arrives after all
// fifteen have been matched.
bool is_workflow_content_key(std::string_view key) {
  constexpr std::string_view kWanted = "workflowcontent";
  size_t matched = 0;
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    if (matched == kWanted.size() || common::ascii_lower(c) != kWanted[matched]) return false;
    ++matched;
  }
  return matched == kWanted.size();
}

}  // namespace

std::optional<std::string> automation_display_label(const json& value) {
  const json& subject = automation_record(value);
  if (!subject.is_object()) return std::nullopt;
  if (auto label = direct_string(subject, kOwnNames)) return label;
  if (const auto definition = subject.find("definition"); definition != subject.end()) {
    if (auto label = direct_string(*definition, {"name"})) return label;
  }
  if (auto label = direct_string(subject, kBotHandles)) return label;
  if (const auto bot = subject.find("bot"); bot != subject.end()) return direct_string(*bot, kBotNames);
  return std::nullopt;
}

void enrich_automation_runs(json& runs, std::string_view automation_id, const json& automation) {
  json* items = item_list(runs);
  if (!items) return;
  const std::string label =
      automation_display_label(automation).value_or(fmt::format("Automation {}", automation_id));
  for (json& run : *items) {
    if (!run.is_object()) continue;
    if (!run.contains("automationId")) run["automationId"] = std::string(automation_id);
    if (!run.contains("automationName")) run["automationName"] = label;
  }
}

void promote_automation_labels(json& list) {
  json* items = item_list(list);
  if (!items) return;
  for (json& element : *items) {
    if (!element.is_object()) continue;
    const auto name = element.find("name");
    // A non-blank string name is kept; a missing, blank or non-string name is replaced, with null
    // when no label is found.
    if (name != element.end() && name->is_string() && !common::is_blank(name->get_ref<const std::string&>())) continue;
    std::optional<std::string> label = automation_display_label(element);
    element["name"] = label ? json(std::move(*label)) : json();
  }
}

void nullify_workflow_content(json& value) {
  if (value.is_array()) {
    for (json& element : value) nullify_workflow_content(element);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A matching member is nulled without descending into it, so its whole subtree is dropped.
    if (is_workflow_content_key(it.key())) {
      *it = nullptr;
    } else {
      nullify_workflow_content(*it);
    }
  }
}

}  // namespace ombrel_cli::ombrel
