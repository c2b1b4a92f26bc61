// The names people see for automations, written into the answers of
// `omb automation list` and `runs`, and the blanking of workflow-file
// contents out of any answer (CI job lists, the repository context).
//
// An automation answer is the record itself or a wrapper holding it under
// "automation". The item list of a list answer is the answer when it is an
// array, or its "items" array; other shapes have none and are left alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// The display label of an automation (of the record under "automation" when
// the value has that member), trimmed of white space, the first non-blank
// string of:
//   name, automationName, displayName;
//   definition.name;
//   botHandle, bot_handle, botSlug, bot_slug;
//   bot.handle, bot.slug, bot.login, bot.username, bot.name.
// None when there is no such string.
std::optional<std::string> automation_display_label(const nlohmann::json& value);

// Gives every object of the runs answer's item list that lacks them an
// "automationId" (`automation_id`) and an "automationName" (the label of
// `automation`, else "Automation {automation_id}"). Present members are
// kept whatever their value.
void enrich_automation_runs(nlohmann::json& runs, std::string_view automation_id, const nlohmann::json& automation);

// Sets "name" of every object of the list answer's item list whose own
// "name" is not a non-blank string: to its display label, or null.
void promote_automation_labels(nlohmann::json& list);

// At any depth, sets to null the value of every member whose key, without
// "-" and "_" and with ASCII letters lower-cased, is "workflowcontent".
void nullify_workflow_content(nlohmann::json& value);

}  // namespace ombrel_cli::ombrel
