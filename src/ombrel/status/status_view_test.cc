/*
 * Tests status_human_view end to end on whole snapshots: an empty one, a full one and one with
 * failed sources, plus table cases for the status word, action and unread counts, saturating
 * mentions, the account line and the five-row cuts. Whole documents are compared with json_of
 * literals, so an added field or a reordered row shows up as a mismatch.
 */
#include "ombrel/status/status_view.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// The empty view has totalOpenPRs 0 because the absent authored bucket counts zero items, while
// totalDraftPRs is "Unavailable" because the draft total reads as null. With no notices and
// nothing waiting, the status is "clear".
const char* const kEmptyView = R"({
    "status": "clear", "account": "Unknown viewer", "currentRepository": "Not detected",
    "totalOpenPRs": 0, "totalDraftPRs": "Unavailable",
    "inbox": {"knownActions": 0, "reviewRequests": 0, "assignedPulls": 0, "assignedIssues": 0, "mentions": 0,
              "invitations": 0, "unseenNotifications": 0},
    "unreadInbox": [], "reviewRequests": [], "drafts": [], "pullRequests": [], "recentIssues": [],
    "recentCI": [], "recentAutomations": [], "invitations": [], "notices": []})";

TEST(StatusHumanView, AnEmptySnapshotIsClear) {
  EXPECT_EQ(status_human_view(json::object()), json_of(kEmptyView));
  // A null snapshot gives the same view because member treats every non-object as having no
  // members.
  EXPECT_EQ(status_human_view(json()), json_of(kEmptyView));
}

// knownActions is 4: pull 5 appears in two buckets but counts once, issue 9 counts once, the two
// repository invitations share owner and repo and so share one key, and the organization
// invitation counts once. The mentions counter is the pull total of 2 plus the issue "totalCount"
// of 3. The invitations counter is 3 because it counts rows, not keys. The failed run a2, which
// has no named automation and so shows its id, together with the 42 unread, sets "attention".
TEST(StatusHumanView, BuildsEverySectionFromAFullSnapshot) {
  const json snapshot = json_of(R"({
      "admin": false,
      "viewer": {"login": "ana", "name": "Ana Lima"},
      "pulls": {
          "authored": {"items": [
              {"number": 1, "isDraft": true, "title": "wip", "repository": {"fullName": "acme/w"}, "updatedAt": "2024-01-02"},
              {"number": 2, "state": "Draft", "title": "case differs", "repository": {"fullName": "acme/w"}, "updatedAt": "2024-01-03"}],
              "pagination": {"total": 31}},
          "reviewRequested": [{"number": 5, "repository": {"fullName": "acme/w"}}],
          "assigned": [{"number": 5, "repository": {"fullName": "acme/w"}}],
          "mentioned": {"items": [], "pagination": {"total": 2}}},
      "issues": {"assigned": [{"number": 9, "repository": {"fullName": "acme/w"}, "state": "open"}],
                 "mentioned": {"pagination": {"totalCount": 3}}},
      "runs": {"items": [
          {"automationId": "a1", "status": "running", "createdAt": "2024-01-01"},
          {"automationId": "a2", "status": "failed", "createdAt": "2024-01-05"}]},
      "automations": {"items": [{"id": "a1", "name": "Reviewer"}]},
      "ci": {"available": true, "repository": "acme/w", "pagination": null, "workflowRuns": [
          {"name": "Build", "status": "success", "createdAt": "2024-01-01", "ref": "main", "event": "push",
           "failedJobs": []}]},
      "inbox": {
          "notifications": {"items": [{"title": "t", "reason": "mention"}], "total": 42},
          "repositoryInvitations": [{"owner": "acme", "repo": "x", "createdAt": "2024-01-01"},
                                    {"owner": "acme", "repo": "x", "createdAt": "2024-01-09"}],
          "organizationInvitations": [{"id": 4, "orgName": "Acme", "createdAt": "2024-01-05"}]},
      "pullTotals": {"draft": 1, "open": 31}})");
  EXPECT_EQ(status_human_view(snapshot), json_of(R"j({
      "status": "attention", "account": "Ana Lima (@ana)", "currentRepository": "acme/w",
      "totalOpenPRs": 31, "totalDraftPRs": 1,
      "inbox": {"knownActions": 4, "reviewRequests": 1, "assignedPulls": 1, "assignedIssues": 1, "mentions": 5,
                "invitations": 3, "unseenNotifications": 42},
      "unreadInbox": [{"actor": null, "item": "Issue", "reason": "Mention", "repository": "Unknown repository",
                       "title": "t", "updatedAt": null}],
      "reviewRequests": [{"number": 5, "repository": "acme/w", "status": "requested", "title": null, "updatedAt": null}],
      "drafts": [{"number": 1, "repository": "acme/w", "status": "draft", "title": "wip", "updatedAt": "2024-01-02"}],
      "pullRequests": [{"number": 2, "repository": "acme/w", "status": "Draft", "title": "case differs",
                        "updatedAt": "2024-01-03"}],
      "recentIssues": [{"number": 9, "repository": "acme/w", "role": "Assigned", "state": "open", "title": null,
                        "updatedAt": null}],
      "recentCI": [{"branch": "main", "createdAt": "2024-01-01", "event": "Push", "message": null, "name": "Build",
                    "status": "success"}],
      "recentAutomations": [
          {"automationId": "a2", "createdAt": "2024-01-05", "message": null, "name": "a2", "status": "failed",
           "target": "Target"},
          {"automationId": "a1", "createdAt": "2024-01-01", "message": null, "name": "Reviewer", "status": "running",
           "target": "Target"}],
      "invitations": [
          {"createdAt": "2024-01-09", "from": null, "name": "acme/x", "role": null, "type": "Repository"},
          {"createdAt": "2024-01-05", "from": null, "name": "Acme", "role": null, "type": "Organization"},
          {"createdAt": "2024-01-01", "from": null, "name": "acme/x", "role": null, "type": "Repository"}],
      "notices": []})j"));
}

// Issues are absent rather than failed, so assignedIssues is 0 and no Issues notice appears. A
// null draft total and a healthy organization list add no notice either. The status is "partial",
// not "attention": the failed inbox counts 0 unread, the failed pulls add no actions, and the
// failed runs give no rows to inspect.
TEST(StatusHumanView, AFailedSourceShowsAsNoticeAndUnavailable) {
  const json snapshot = json_of(R"({
      "pulls": {"error": "GET /v1/pulls/mine failed: HTTP 500"},
      "runs": {"error": "runs down"},
      "automations": {"error": "automations down"},
      "ci": {"available": false, "error": "ci down", "repository": "acme/w"},
      "inbox": {"notifications": {"error": "inbox down"}, "repositoryInvitations": {"error": "r down"},
                "organizationInvitations": []},
      "pullTotals": {"draft": null, "open": "Unavailable"}})");
  const json view = status_human_view(snapshot);
  EXPECT_EQ(view["inbox"], json_of(R"({"knownActions": 0, "reviewRequests": "Unavailable",
      "assignedPulls": "Unavailable", "assignedIssues": 0, "mentions": "Unavailable", "invitations": "Unavailable",
      "unseenNotifications": "Unavailable"})"));
  EXPECT_EQ(view["totalOpenPRs"], "Unavailable");
  EXPECT_EQ(view["totalDraftPRs"], "Unavailable");
  EXPECT_EQ(view["notices"], json_of(R"([
      "Pull requests: GET /v1/pulls/mine failed: HTTP 500", "Automation runs: runs down",
      "Automations: automations down", "Unread inbox: inbox down", "Repository invitations: r down",
      "CI: ci down"])"));
  EXPECT_EQ(view["status"], "partial");
  EXPECT_EQ(view["currentRepository"], "acme/w");

  // An error object as the draft total gives both a notice and "Unavailable", while the open
  // total, lacking "open", falls back to the empty authored count of 0.
  const json drafts_failed = status_human_view(json_of(R"({"pullTotals": {"draft": {"error": "page 2"}}})"));
  EXPECT_EQ(drafts_failed["notices"], json_of(R"(["Draft PR total: page 2"])"));
  EXPECT_EQ(drafts_failed["totalDraftPRs"], "Unavailable");
  EXPECT_EQ(drafts_failed["totalOpenPRs"], 0);
}

// The first case splices the two arrays into one list of six CI runs. The cut keeps the five
// newest, which drops the old failure and keeps a running row, so the status is "active", not
// "attention".
TEST(StatusHumanView, DecidesTheStatusWordAfterTheCuts) {
  const std::string old_failures = R"([{"status": "failed", "createdAt": "2024-01-01"}])";
  const std::string five_newer = R"([{"createdAt": "2024-02-01"}, {"createdAt": "2024-02-02"},
      {"createdAt": "2024-02-03"}, {"createdAt": "2024-02-04"}, {"createdAt": "2024-02-05", "status": "running"}])";
  const struct {
    const char* name;
    std::string snapshot;
    const char* status;
  } cases[] = {
      {"failure cut away",
       R"({"ci": {"workflowRuns": )" + five_newer.substr(0, five_newer.size() - 1) + ", " +
           old_failures.substr(1) + "}}",
       "active"},
      {"failed run kept", R"({"runs": )" + old_failures + "}", "attention"},
      {"unread notification", R"({"inbox": {"notifications": [{}]}})", "attention"},
      {"review requested", R"({"pulls": {"reviewRequested": [{"number": 1}]}})", "attention"},
      {"outside a repository", R"({"ci": {"reason": "no_repository_context"}})", "partial"},
      {"queued run", R"({"runs": [{"state": "QUEUED"}]})", "active"},
      {"finished run", R"({"runs": [{"status": "success"}]})", "clear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_human_view(json_of(c.snapshot))["status"], c.status);
  }
  EXPECT_EQ(status_human_view(json_of(R"({"ci": {"reason": "no_repository_context"}})"))["notices"],
            json_of(R"(["Recent CI requires a current repository."])"));
}

// In the first case, pull 1 as an integer and as "1" gives one key, and issue 1 adds a second key
// of another kind. In the second, the repository invitations give two keys and the organization
// ones give "h" and "unknown". Notification totals of -1, 1.5 and "42" fall back to the two listed
// items, while a total of 0 wins over one item.
TEST(StatusHumanView, CountsKnownActionsAndUnreadOnce) {
  const struct {
    const char* snapshot;
    json known;
    json unseen;
  } cases[] = {
      {R"({"pulls": {"reviewRequested": [{"number": 1, "repository": {"fullName": "a/b"}}],
                     "assigned": {"items": [{"number": "1", "repository": {"fullName": "a/b"}}]}},
           "issues": {"assigned": [{"number": 1, "repository": {"fullName": "a/b"}}]}})",
       2, 0},
      {R"({"inbox": {"repositoryInvitations": [{"owner": "a", "repo": "b"}, {"fullName": "a/b"}, {"id": 3}],
                     "organizationInvitations": [{"orgHandle": "h"}, {"orgName": "h"}, {}, {"id": "h"}]}})",
       4, 0},
      {R"({"inbox": {"notifications": {"items": [1, 2], "total": -1}}})", 0, 2},
      {R"({"inbox": {"notifications": {"items": [1, 2], "total": 1.5}}})", 0, 2},
      {R"({"inbox": {"notifications": {"items": [1, 2], "total": "42"}}})", 0, 2},
      {R"({"inbox": {"notifications": {"total": 0, "items": [1]}}})", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    const json view = status_human_view(json_of(c.snapshot));
    EXPECT_EQ(view["inbox"]["knownActions"], c.known);
    EXPECT_EQ(view["inbox"]["unseenNotifications"], c.unseen);
  }
}

// The pull total is the largest uint64_t value, so adding the issue total of 5 stays at that
// maximum.
TEST(StatusHumanView, MentionsSaturateInsteadOfWrapping) {
  const json snapshot = json_of(R"({
      "pulls": {"mentioned": {"pagination": {"total": 18446744073709551615}}},
      "issues": {"mentioned": {"pagination": {"total": 5}}}})");
  EXPECT_EQ(status_human_view(snapshot)["inbox"]["mentions"], json(UINT64_MAX));
}

// A name equal to the login apart from case adds nothing. "username" and "displayName" also work.
// A blank login leaves the name alone, and a non-string name with no login gives the fallback.
TEST(StatusHumanView, WritesTheAccountLine) {
  const struct {
    const char* viewer;
    const char* account;
  } cases[] = {
      {R"({"login": "ana", "name": "ANA"})", "@ana"},
      {R"({"username": "ana", "displayName": "Ana Lima"})", "Ana Lima (@ana)"},
      {R"({"login": "  ", "name": "Ana"})", "Ana"},
      {R"({"login": "ana"})", "@ana"},
      {R"({"name": 3})", "Unknown viewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewer);
    EXPECT_EQ(status_human_view(json{{"viewer", json_of(c.viewer)}})["account"], c.account);
  }
}

// The twelve runs have "createdAt" texts "0" to "9" and then "0" and "1" again, so the newest five
// are runs 9 to 5, named by their ids because no automations are given. The unread inbox keeps the
// first five notifications in their given order rather than the newest.
TEST(StatusHumanView, CutsRunsAndInboxToFive) {
  json runs = json::array();
  for (int i = 0; i < 12; ++i) runs.push_back(json{{"automationId", std::to_string(i)}, {"createdAt", std::to_string(i % 10)}});
  json notifications = json::array();
  for (int i = 0; i < 8; ++i) notifications.push_back(json{{"number", i}, {"updatedAt", std::to_string(i)}});
  const json view = status_human_view(json{{"runs", runs}, {"inbox", {{"notifications", notifications}}}});
  std::vector<std::string> names;
  for (const json& row : view["recentAutomations"]) names.push_back(row["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"9", "8", "7", "6", "5"}));
  std::vector<std::string> items;
  for (const json& row : view["unreadInbox"]) items.push_back(row["item"]);
  EXPECT_EQ(items, (std::vector<std::string>{"Issue #0", "Issue #1", "Issue #2", "Issue #3", "Issue #4"}));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
