// The terminal view of the dashboard: the snapshot made into the document
// the human renderer prints under "Status".
//
//   fields:   account, currentRepository, totalOpenPRs, totalDraftPRs, status
//   sections: inbox (the counters), unreadInbox, reviewRequests, drafts,
//             pullRequests, recentIssues, recentCI, recentAutomations,
//             invitations, notices
//
// A failed source shows three ways: a notice line, "Unavailable" in the
// counters and totals that depend on it, and empty sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// The most rows each cut section keeps after sorting.
inline constexpr size_t kStatusSectionRows = 5;

// The view of `snapshot`; never fails (missing members read as null).
nlohmann::json status_human_view(const nlohmann::json& snapshot);

// Appends "{section}: {error}" when `value` is an error object.
void status_error_notice(std::string_view section, const nlohmann::json& value, std::vector<std::string>& notices);

}  // namespace ombrel_cli::ombrel
