/*
 * Builds the human status document from one dashboard snapshot. Each source is read through
 * member, which yields null when it is missing or its parent is not an object. The status_rows and
 * activity helpers turn buckets into rows: authored pulls split into drafts and the rest, and the
 * CI and automation lists are cut to kStatusSectionRows. Counters, totals and notices follow, and
 * the status word comes last because it reads the already-cut rows, the counters and the notices.
 * A failed source, detected by is_error_object, turns into "Unavailable" or a notice rather than a
 * failure.
 */
#include "ombrel/status/status_view.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_activity_rows.h"
#include "ombrel/status/status_ci.h"
#include "ombrel/status/status_members.h"
#include "ombrel/status/status_rows.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

constexpr const char* kUnavailable = "Unavailable";

// A member of an object, or null.
const json& member(const json& value, std::string_view key) {
  static const json kNull;
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// Sorted newest first when there are two or more, then cut to the first
// `limit` (none when absent).
std::vector<json> recent(std::vector<json> rows, std::optional<size_t> limit) {
  status_sort_recent(rows);
  // With a limit of 5 and 12 rows, this keeps the five newest, because the sort ran first.
  if (limit && rows.size() > *limit) rows.resize(*limit);
  return rows;
}

// Counts the elements of the array that first_array finds in the source, or 0 when it finds none.
size_t list_size(const json& source) {
  const json* list = first_array(source);
  return list ? list->size() : 0;
}

// The "total" of the notifications when it is a non-negative integer,
// else how many it lists.
uint64_t unread_count(const json& notifications) {
  // An optional holding 0 is still engaged, so a total of 0 wins even when items are listed.
  if (auto total = json_u64(member(notifications, "total"))) return *total;
  return list_size(notifications);
}

// Returns the maximum instead of wrapping when b exceeds the room left above a. For example, a at
// the maximum plus b of 5 gives the maximum.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The distinct work items and invitations that wait for the viewer.
size_t known_actions(const json& pulls, const json& issues, const json& repository_invitations,
                     const json& organization_invitations) {
  // The set removes duplicates. A pull that is both review-requested and assigned counts once, but
  // a pull and an issue with the same repository and number count twice, because their kinds
  // differ. Authored and involved buckets are not counted.
  std::set<std::string> keys;
  const auto add_bucket = [&](std::string_view kind, const json& source, std::string_view bucket) {
    if (const json* items = status_bucket_items(source, bucket)) {
      for (const json& item : *items) keys.insert(status_work_item_key(kind, item));
    }
  };
  for (std::string_view bucket : {"reviewRequested", "assigned", "mentioned"}) add_bucket("pull", pulls, bucket);
  for (std::string_view bucket : {"assigned", "mentioned"}) add_bucket("issue", issues, bucket);
  if (const json* list = first_array(repository_invitations)) {
    for (const json& invitation : *list) {
      // Without an id, the repository name is the key, so two invitations to the same repository
      // count once. In the tests, the "owner"/"repo" and "fullName" forms of one repository give
      // one key.
      keys.insert(fmt::format("repo-invitation:{}", direct_scalar(invitation, {"id"}).value_or(
                                                        status_repository_name(invitation))));
    }
  }
  if (const json* list = first_array(organization_invitations)) {
    for (const json& invitation : *list) {
      auto id = direct_scalar(invitation, {"id"});
      // An id, a handle or a name with the same text gives the same key, so "id": "h" and
      // "orgHandle": "h" count once.
      if (!id) id = direct_string(invitation, {"orgHandle", "orgName"});
      keys.insert(fmt::format("org-invitation:{}", id.value_or("unknown")));
    }
  }
  return keys.size();
}

// A row fails when its text "status", else "state", passes status_is_failure.
bool has_failure(const std::vector<json>& rows) {
  for (const json& row : rows) {
    if (auto word = direct_string(row, {"status", "state"}); word && status_is_failure(*word)) return true;
  }
  return false;
}

bool has_active(const std::vector<json>& rows) {
  for (const json& row : rows) {
    if (status_row_is_active(row)) return true;
  }
  return false;
}

std::string account_line(const json& viewer) {
  const auto login = direct_string(viewer, {"login", "username"});
  const auto name = direct_string(viewer, {"name", "displayName"});
  // Login and name are compared ignoring ASCII case, so a name that only repeats the login shows
  // as "@login" alone.
  if (login && name && !common::equals_ignoring_ascii_case(*login, *name)) return fmt::format("{} (@{})", *name, *login);
  if (login) return "@" + *login;
  if (name) return *name;
  return "Unknown viewer";
}

}  // namespace

void status_error_notice(std::string_view section, const json& value, std::vector<std::string>& notices) {
  if (auto error = status_error(value)) notices.push_back(fmt::format("{}: {}", section, *error));
}

json status_human_view(const json& snapshot) {
  const json& viewer = member(snapshot, "viewer");
  const json& pulls = member(snapshot, "pulls");
  const json& issues = member(snapshot, "issues");
  const json& runs = member(snapshot, "runs");
  const json& automations = member(snapshot, "automations");
  const json& ci = member(snapshot, "ci");
  const json& inbox = member(snapshot, "inbox");
  const json& notifications = member(inbox, "notifications");
  const json& repository_invitations = member(inbox, "repositoryInvitations");
  const json& organization_invitations = member(inbox, "organizationInvitations");
  const json& pull_totals = member(snapshot, "pullTotals");
  const json& draft_total = member(pull_totals, "draft");

  // The override makes every review request read "requested", drafts included.
  std::vector<json> review_requests = status_pull_rows(pulls, "reviewRequested", "requested");
  std::vector<json> drafts;
  std::vector<json> pull_requests;
  for (json& row : status_pull_rows(pulls, "authored", std::nullopt)) {
    // The match is exact, so a row whose "state" reads "Draft" stays among the pull requests.
    const json& status = member(row, "status");
    (status.is_string() && status.get_ref<const std::string&>() == "draft" ? drafts : pull_requests)
        .push_back(std::move(row));
  }
  // status_issue_rows already caps issues at kStatusIssueRows, so they are not cut again here.
  std::vector<json> recent_issues = status_issue_rows(issues);
  std::vector<json> recent_ci = recent(status_ci_human_rows(ci), kStatusSectionRows);
  const AutomationNames names = status_automation_names(automations);
  std::vector<json> recent_automations = recent(status_automation_human_rows(runs, names), kStatusSectionRows);
  std::vector<json> unread_inbox = status_unread_inbox_rows(notifications);
  std::vector<json> invitations =
      recent(status_invitation_rows(repository_invitations, organization_invitations), std::nullopt);

  const bool pulls_failed = is_error_object(pulls);
  const bool invitations_failed = is_error_object(repository_invitations) || is_error_object(organization_invitations);
  // A failed inbox counts as 0 unread, so it adds a notice instead of raising "attention".
  const uint64_t unread = is_error_object(notifications) ? 0 : unread_count(notifications);
  const size_t actions = known_actions(pulls, issues, repository_invitations, organization_invitations);
  json counters = {
      {"knownActions", actions},
      {"reviewRequests", status_bucket_count_value(pulls, "reviewRequested")},
      {"assignedPulls", status_bucket_count_value(pulls, "assigned")},
      {"assignedIssues", status_bucket_count_value(issues, "assigned")},
      {"mentions", pulls_failed || is_error_object(issues)
                       ? json(kUnavailable)
                       : json(saturating_add(status_bucket_total(pulls, "mentioned"),
                                             status_bucket_total(issues, "mentioned")))},
      {"invitations", invitations_failed ? json(kUnavailable) : json(invitations.size())},
      {"unseenNotifications", is_error_object(notifications) ? json(kUnavailable) : json(unread)},
  };

  // A present "open" is passed through whatever its type, even the string "Unavailable". Otherwise
  // the authored bucket's count is used, which is 0 for an empty snapshot.
  json total_open = pull_totals.is_object() && pull_totals.contains("open")
                        ? pull_totals["open"]
                        : status_bucket_count_value(pulls, "authored");
  // A null draft total, which is also what an absent one reads as, gives "Unavailable" and no
  // notice. An error object gives both "Unavailable" and a notice.
  json total_draft = pulls_failed || draft_total.is_null() || is_error_object(draft_total) ? json(kUnavailable)
                                                                                             : draft_total;

  // Notices follow this fixed order of sources. Each is added only when that source is an error
  // object.
  std::vector<std::string> notices;
  status_error_notice("Pull requests", pulls, notices);
  status_error_notice("Issues", issues, notices);
  status_error_notice("Automation runs", runs, notices);
  status_error_notice("Automations", automations, notices);
  status_error_notice("Unread inbox", notifications, notices);
  status_error_notice("Draft PR total", draft_total, notices);
  status_error_notice("Repository invitations", repository_invitations, notices);
  status_error_notice("Organization invitations", organization_invitations, notices);
  status_error_notice("CI", ci, notices);
  // Working outside a repository adds a notice, which alone is enough to make the status
  // "partial".
  if (const json& reason = member(ci, "reason"); reason.is_string() && reason == kNoRepositoryReason) {
    notices.emplace_back(kNoRepositoryMessage);
  }

  // The order sets the precedence attention > partial > active > clear. Failures are looked for
  // only in the kept CI and automation rows, so a failure cut away by the limit cannot raise
  // attention.
  const char* status = "clear";
  if (has_failure(recent_ci) || has_failure(recent_automations) || unread != 0 || actions != 0) {
    status = "attention";
  } else if (!notices.empty()) {
    status = "partial";
  } else if (has_active(recent_ci) || has_active(recent_automations)) {
    status = "active";
  }

  // The repository is read even when CI failed, so a failed CI source with a "repository" string
  // still names it.
  const json& repository = member(ci, "repository");
  return json{
      {"status", status},
      {"account", account_line(viewer)},
      {"currentRepository", repository.is_string() ? repository : json("Not detected")},
      {"totalOpenPRs", std::move(total_open)},
      {"totalDraftPRs", std::move(total_draft)},
      {"inbox", std::move(counters)},
      {"unreadInbox", std::move(unread_inbox)},
      {"reviewRequests", std::move(review_requests)},
      {"drafts", std::move(drafts)},
      {"pullRequests", std::move(pull_requests)},
      {"recentIssues", std::move(recent_issues)},
      {"recentCI", std::move(recent_ci)},
      {"recentAutomations", std::move(recent_automations)},
      {"invitations", std::move(invitations)},
      {"notices", std::move(notices)},
  };
}

}  // namespace ombrel_cli::ombrel
