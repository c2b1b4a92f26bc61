// The dashboard's automation, inbox and invitation rows, and the short
// catalog of automations the snapshot keeps in place of the raw answer.
// Every list is first_array of its source; an error object (a failed
// source) holds none and so gives no rows.
//
//   catalog row:    {"accountKind", "accountLogin", "enabled", "id", "name"}
//   run row:        {"automationId", "createdAt", "message", "name",
//                    "status", "target"}
//   inbox row:      {"actor", "item", "reason", "repository", "title",
//                    "updatedAt"}
//   invitation row: {"createdAt", "from", "name", "role", "type"}
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// The most runs made into rows, and the most unread notifications.
inline constexpr size_t kStatusRunRows = 10;
inline constexpr size_t kStatusInboxRows = 5;

// Automation id to display name, by id.
using AutomationNames = std::map<std::string, std::string, std::less<>>;

// {"items": [one catalog row per automation, in list order]}; an error
// object is returned unchanged.
nlohmann::json status_automation_catalog(nlohmann::json automations);

// The automations the terminal view names: of the list of `automations`,
// those whose "id" text is the automation id of one of the runs it makes
// rows of, as a bare list in their order; an error object unchanged. The
// view reads the catalog for nothing else, so a long list of automations
// need not become rows.
nlohmann::json status_automations_of_runs(nlohmann::json automations, const nlohmann::json& runs);
// The trimmed "id" to the trimmed "name" of each catalog row where both are
// non-blank text; a later row wins an id.
AutomationNames status_automation_names(const nlohmann::json& catalog);

// Run rows of the first kStatusRunRows runs, in answer order. The name is
// that of the run's automation in `names`, else its id, else "Automation";
// the target reads "PR #12 · Fix login", "Issue #3", a title, or a kind.
std::vector<nlohmann::json> status_automation_human_rows(const nlohmann::json& runs, const AutomationNames& names);

// Inbox rows of the first kStatusInboxRows notifications, in answer order.
std::vector<nlohmann::json> status_unread_inbox_rows(const nlohmann::json& notifications);

// One row per repository invitation, then one per organisation invitation,
// in answer order, all of them.
std::vector<nlohmann::json> status_invitation_rows(const nlohmann::json& repository_invitations,
                                                   const nlohmann::json& organization_invitations);

}  // namespace ombrel_cli::ombrel
