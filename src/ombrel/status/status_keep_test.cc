/*
 * Checks the dashboard's keep plans in two ways. Every view and derived value built from answers
 * parsed with their plans must equal the one built from the same answers parsed whole. And the
 * plans must drop what no view reads. The answers are hand-written texts, some deliberately odd,
 * assembled by snapshot_of into the members of the dashboard's snapshot.
 */
#include "ombrel/status/status_keep.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_lookup.h"
#include "ombrel/status/status_activity_rows.h"
#include "ombrel/status/status_ci.h"
#include "ombrel/status/status_drafts.h"
#include "ombrel/status/status_rows.h"
#include "ombrel/status/status_view.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// The answers of one dashboard, as texts.
struct Answers {
  const char* viewer;
  const char* work_items;  // the pull-request and the issue answer alike
  const char* runs;
  const char* automations;
  const char* inbox;
  const char* invitations;  // the repository and the organisation answer alike
  const char* ci;
};

// Parses with the plan when one is given and whole otherwise. A text that fails to parse is
// reported and read as null, so the remaining checks still run.
json read(const char* text, const JsonKeep* keep) {
  auto value = keep ? parse_json_kept(text, *keep) : parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json();
}

// The snapshot run_status assembles, each answer read whole or with its keep.
json snapshot_of(const Answers& a, bool kept) {
  // Yields null when reading whole, so one flag switches every read below between the two
  // parsings.
  const auto keep = [kept](const JsonKeep& k) { return kept ? &k : nullptr; };
  const json pulls = read(a.work_items, keep(kStatusWorkItemsKeep));
  const json invitations = read(a.invitations, keep(kStatusInvitationsKeep));
  json automations = read(a.automations, keep(kStatusAutomationsKeep));
  // Only the kept snapshot narrows the automations to those that the runs name. This is why the
  // catalog is also compared separately below, without the filter.
  if (kept) automations = status_automations_of_runs(std::move(automations), read(a.runs, &kStatusRunsKeep));
  // The admin flag is searched for over the viewer as parsed, so the viewer plan must keep every
  // flag that find_bool_key could reach.
  return json{
      {"admin", find_bool_key(read(a.viewer, keep(kStatusViewerKeep)), {"admin", "isAdmin", "siteAdmin"})
                    .value_or(false)},
      {"automations", status_automation_catalog(automations)},
      {"ci", status_ci_snapshot(api::RepoParts{"acme", "widgets"}, read(a.ci, keep(kStatusCiKeep)))},
      {"inbox",
       {{"notifications", read(a.inbox, keep(kStatusInboxKeep))},
        {"organizationInvitations", invitations},
        {"repositoryInvitations", invitations}}},
      {"issues", read(a.work_items, keep(kStatusWorkItemsKeep))},
      {"pullTotals",
       {{"draft", status_draft_pull_count(pulls)}, {"open", status_bucket_count_value(pulls, "authored")}}},
      {"pulls", pulls},
      {"runs", read(a.runs, keep(kStatusRunsKeep))},
      {"viewer", read(a.viewer, keep(kStatusViewerKeep))},
  };
}

// Whatever the terminal view, the admin flag, the draft pages, the
// automation catalog and the CI value make of an answer, they make alike
// of what its keep holds of it (and the view of the automations of its
// runs alone); the cases hide what they read where a plan could miss it.
TEST(StatusKeep, TheViewsOfWhatIsKeptAreTheViewsOfTheWholeAnswers) {
  // The first dashboard has non-text titles and numbers, a "total" that is no number, more runs,
  // inbox items and CI runs than a section shows, and members no view reads. The others move lists
  // under other keys, use bare arrays, strings and empty or null answers, and give a draft
  // pagination of 61 over 30.
  const Answers cases[] = {
      {R"({"user": {"siteAdmin": true, "bio": "x"}, "login": " ana ", "name": "Ana Lima", "avatar": [1, 2]})",
       R"({"authored": {"items": [
             {"number": 1, "isDraft": true, "title": {"rich": ["wip"]}, "repository": {"fullName": "acme/w", "x": 1},
              "updatedAt": "2024-01-02", "body": "long"},
             {"number": "2", "isDraft": "yes", "draft": true, "state": " ", "status": "MERGED", "updated_at": "2024-01-05",
              "owner": "acme", "repo": "w"},
             "not an item", [3]],
            "pagination": {"total": "many", "totalCount": 9, "totalPages": 3, "per_page": 30, "other": [1]}},
          "reviewRequested": [{"id": 7, "repository": "acme/api", "updatedAt": null, "updated_at": "2024-02-01"}],
          "assigned": [{"number": 7, "repository": {"owner": "acme", "name": "api"}}],
          "mentioned": {"items": [{"number": 8, "repository": {"full_name": "acme/m"}}], "pagination": {"totalCount": 4}},
          "involved": [{"number": 9, "repository": {"ownerLogin": "o", "repo": "r"}, "state": {"s": 1}}],
          "error": 5, "links": {"items": [1]}})",
       R"({"meta": {"page": 1}, "runs": [
             {"automationId": "a1", "status": "failed", "triggerTargetKind": "pull_request", "triggerTargetNumber": 12,
              "triggerTargetTitle": "Fix", "createdAt": "2024-01-01", "log": "x"},
             {"automation_id": "a2", "state": "running", "targetNumber": "3", "targetTitle": "T", "created_at": "2024-01-03"},
             {"automationId": "zz", "triggerTargetNumber": null, "targetNumber": 4, "errorMessage": " boom "},
             1, 2, 3, 4, 5, 6, 7, 8, 9]})",
       R"({"data": [
             {"id": "a1", "automation": {"definition": {"name": "Reviewer"}}, "enabled": true, "accountKind": {"k": 1}},
             {"id": "a2", "bot": {"slug": "helper"}, "accountLogin": "ana", "config": {"big": [1, 2, 3]}},
             {"id": "a3", "botHandle": " ", "bot_slug": "s", "displayName": ""},
             {"id": 4, "name": "numeric"}]})",
       R"({"total": -1, "page": {"items": [
             {"title": "Ping", "reason": "review_requested", "owner": "acme", "repo": "w", "number": 3,
              "target_kind": "pull", "actorLogin": "bo", "updated_at": "2024-03-01"},
             {"title": ["t"], "name": "only", "targetKind": "PullRequest"}, 3, 4, 5, 6, 7]}})",
       R"([{"id": 1, "repo": "w", "owner": "acme", "permission": "write", "createdAt": "2024-01-01"},
           {"repository": {"fullName": "acme/x"}, "inviter": "bo"},
           {"repository": {"fullName": "acme/x"}},
           {"orgHandle": "acme-org", "role": "member", "created_at": "2024-01-02"}])",
       R"({"pagination": {"total": 12, "pages": [1, 2]}, "result": {"workflowRuns": [
             {"id": 9, "status": "success", "createdAt": "2024-01-01T00:00:00Z",
              "request": {"workflowPath": ".github/workflows/build.yml", "ref": "refs/heads/main", "event": "push"}},
             {"workflowRunId": "r2", "id": 3, "status": null, "state": "failure", "errorMessage": "x",
              "jobs": [{"status": "FAILED", "jobName": "lint"}, {"state": "success", "name": "ok"}, "job"],
              "request": "none", "started_at": "2024-01-02", "finishedAt": {"t": 1}},
             1, 2, 3, 4, 5, 6, 7, 8, 9]}})"},
      // Lists that lie elsewhere, flags deep in arrays, a page that failed.
      {R"([{"a": 1}, {"b": [{"admin": "yes"}, {"isAdmin": true}]}, {"siteAdmin": false}])",
       R"({"error": "GET /v1/pulls/mine failed: HTTP 500", "authored": [{"number": 1, "draft": true}]})",
       R"({"zz": [], "aa": {"runs": [{"automationId": "a1"}]}})",
       R"({"error": "unavailable"})",
       R"({"total": 42, "items": [{"title": "x"}]})",
       R"({"items": [], "data": [{"id": 3}]})",
       R"([{"id": 1}, 2])"},
      {R"({"login": {"isAdmin": true, "login": "x"}, "name": ["x", {"admin": false}], "displayName": "D"})",
       R"([{"authored": []}])",
       R"("no runs")",
       R"([{"automation": "text", "name": "Outer"}, {"name": "N", "id": " a9 "}])",
       R"([1, 2, 3, 4, 5, 6, 7])",
       R"({"invitations": {"pending": [{"orgName": "Acme", "id": "o1"}]}})",
       R"({"note": "no list"})"},
      {R"({"z": {"siteAdmin": false}, "a": {"admin": true}, "username": "u", "name": "U"})",
       R"({"authored": {"items": [{"isDraft": true}, {"isDraft": false, "draft": true}],
                        "pagination": {"total": 61, "perPage": 30}}})",
       "null", "{}", "null", "null", "[]"},
  };
  for (const Answers& answers : cases) {
    const json whole = snapshot_of(answers, false);
    const json kept = snapshot_of(answers, true);
    EXPECT_EQ(status_human_view(kept), status_human_view(whole)) << answers.viewer;
    // These are the only members compared one by one. The raw answers in the others lose members
    // under their plans, so they differ while the values derived from them must not.
    for (const char* member : {"admin", "ci", "pullTotals"}) {
      EXPECT_EQ(kept[member], whole[member]) << member << " of " << answers.viewer;
    }
    // The catalog is built from every automation read each way, so the automations plan alone must
    // keep all that the catalog reads.
    const json catalog =
        status_automation_catalog(read(answers.automations, &kStatusAutomationsKeep));
    EXPECT_EQ(catalog, status_automation_catalog(read(answers.automations, nullptr))) << answers.automations;
    // The page count comes from the kept pulls, so the work-items plan must keep the totalPages,
    // total_pages, total and page-size members.
    EXPECT_EQ(status_draft_page_count(kept["pulls"]), status_draft_page_count(whole["pulls"])) << answers.viewer;
    const json page = read(answers.work_items, nullptr);
    // The draft-page plan must give the same draft count as the whole page. It must also leave
    // authored items findable exactly when they are, whether the bucket is an object or a bare
    // array.
    const json draft_page = read(answers.work_items, &kStatusDraftPageKeep);
    EXPECT_EQ(status_draft_pull_count(draft_page), status_draft_pull_count(page)) << answers.work_items;
    EXPECT_EQ(status_bucket_items(draft_page, "authored") == nullptr,
              status_bucket_items(page, "authored") == nullptr);
  }
}

// What the plans leave out: the members no view reads and the elements
// past those the sections show, the rest of the inbox held as its count.
TEST(StatusKeep, LeavesOutWhatNoViewReads) {
  // "bio" and the object left empty by the admin search vanish, leaving only the path to the flag.
  EXPECT_EQ(*parse_json_kept(R"({"login": "ana", "bio": "long", "orgs": [{"id": 1}, {"admin": true}]})",
                             kStatusViewerKeep),
            json::parse(R"({"login": "ana", "orgs": [{"admin": true}]})"));
  // Only the named buckets survive, and of each item only its listed members.
  EXPECT_EQ(*parse_json_kept(R"({"authored": [{"number": 1, "body": "long", "labels": [1, 2]}], "other": [1]})",
                             kStatusWorkItemsKeep),
            json::parse(R"({"authored": [{"number": 1}]})"));
  // Within the cap the elements stay, scalars included. Past it they become null, keeping the
  // length.
  EXPECT_EQ(*parse_json_kept(R"({"items": [{"title": "a", "body": "b"}, 2, 3, 4, 5, {"title": "f"}, 7]})",
                             kStatusInboxKeep),
            json::parse(R"({"items": [{"title": "a"}, 2, 3, 4, 5, null, null]})"));
  // Only automations that a run names survive, returned as an array: " a1 " matches the run's
  // "a1", while the numeric id 3 does not match the text "3".
  EXPECT_EQ(status_automations_of_runs(
                json::parse(R"({"items": [{"id": "a1", "n": 1}, {"id": "a2"}, {"id": 3}, {"id": " a1 ", "n": 2}]})"),
                json::parse(R"({"runs": [{"automationId": "a1"}, {"automation_id": "3"}]})")),
            json::parse(R"([{"id": "a1", "n": 1}, {"id": " a1 ", "n": 2}])"));
  const json failed = json::parse(R"({"error": "GET /v1/automations failed: HTTP 500"})");
  // A failed automations answer comes back as it is, whatever the runs.
  EXPECT_EQ(status_automations_of_runs(failed, json::array()), failed);
}

}  // namespace
}  // namespace ombrel_cli::ombrel
