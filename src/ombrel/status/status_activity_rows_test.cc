/*
 * Tests that check the dashboard's activity rows against literal answers parsed by json_of. The
 * answers come in several shapes (a bare list, or an object holding "items", "runs" or "data").
 * Whole rows are compared, so each key, its null default and the order of rows are all fixed. The
 * tests also cover the ten-run and five-notification cuts and the empty result of an error object.
 */
#include "ombrel/status/status_activity_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// Both answers must give the same catalog. One is a bare list. The other is a "data" object whose
// name comes from automation.displayName. Absent members become null, the " Nightly " name is
// trimmed, and unknown members such as "extra" are dropped.
TEST(StatusAutomationCatalog, KeepsFiveMembersPerAutomation) {
  const json expected = json_of(R"({"items": [
      {"accountKind": "user", "accountLogin": null, "enabled": true, "id": "a1", "name": "Nightly"},
      {"accountKind": null, "accountLogin": null, "enabled": null, "id": 2, "name": null}]})");
  for (const char* answer : {
           R"([{"id": "a1", "name": " Nightly ", "enabled": true, "accountKind": "user", "accountLogin": null},
               {"id": 2, "extra": 1}])",
           R"({"data": [{"id": "a1", "automation": {"displayName": "Nightly"}, "enabled": true,
                         "accountKind": "user", "accountLogin": null}, {"id": 2}]})",
       }) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(status_automation_catalog(json_of(answer)), expected);
  }
  // A list-less object gives an empty "items". An object carrying "error" comes back exactly as
  // given, even with an "items" list of its own.
  EXPECT_EQ(status_automation_catalog(json_of(R"({"count": 0})")), json_of(R"({"items": []})"));
  EXPECT_EQ(status_automation_catalog(json_of(R"({"error": "down", "items": [1]})")),
            json_of(R"({"error": "down", "items": [1]})"));
}

TEST(StatusAutomationHumanRows, NamesRunsAndDescribesTheirTargets) {
  const AutomationNames names = status_automation_names(json_of(R"({"items": [
      {"id": " a1 ", "name": "First"}, {"id": "a1", "name": " Later "}, {"id": 3, "name": "Number id"},
      {"id": "a2", "name": " "}]})"));
  // " a1 " and "a1" trim to the same id, so the later " Later " wins. The number id 3 and the
  // blank name " " are skipped, leaving a single entry.
  EXPECT_EQ(names, (AutomationNames{{"a1", "Later"}}));
  // Runs mix camelCase and snake_case keys (automation_id, created_at, state, targetKind,
  // targetNumber), and both are read.
  const json runs = json_of(R"({"runs": [
      {"automationId": "a1", "triggerTargetKind": "pull_request", "triggerTargetNumber": 12,
       "triggerTargetTitle": " Fix login ", "status": "failed", "createdAt": "c1", "errorMessage": " boom "},
      {"automation_id": "zz", "targetKind": "ISSUE", "targetNumber": 3, "state": "running", "created_at": "c2"},
      {"triggerTargetKind": "merge_request", "triggerTargetNumber": "5", "triggerTargetTitle": "Title only"},
      {"targetNumber": 3},
      {"triggerTargetNumber": -1, "targetNumber": 4, "error": "e"},
      {}]})");
  // First run: pull_request kind, number 12 and trimmed title give "PR #12 · Fix login", and "a1"
  // maps to "Later". "zz" is not in the names, so its id is the name. A merge_request with a text
  // number gives only its title. A run with no kind reads "Target #3". A negative
  // triggerTargetNumber is not replaced by targetNumber 4, so that row reads plain "Target", and
  // its "error" becomes the message.
  EXPECT_EQ(json(status_automation_human_rows(runs, names)), json_of(R"([
      {"automationId": "a1", "createdAt": "c1", "message": "boom", "name": "Later", "status": "failed",
       "target": "PR #12 \u00b7 Fix login"},
      {"automationId": "zz", "createdAt": "c2", "message": null, "name": "zz", "status": "running",
       "target": "Issue #3"},
      {"automationId": null, "createdAt": null, "message": null, "name": "Automation", "status": null,
       "target": "Title only"},
      {"automationId": null, "createdAt": null, "message": null, "name": "Automation", "status": null,
       "target": "Target #3"},
      {"automationId": null, "createdAt": null, "message": "e", "name": "Automation", "status": null,
       "target": "Target"},
      {"automationId": null, "createdAt": null, "message": null, "name": "Automation", "status": null,
       "target": "Target"}])"));

  // Twelve runs with an empty names map are cut to kStatusRunRows, ten.
  json twelve = json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(json{{"automationId", std::to_string(i)}});
  EXPECT_EQ(status_automation_human_rows(twelve, {}).size(), 10u);
}

// "pull" with number 8 gives "PR #8", while "PullRequest" without a number gives "Issue". The
// actor is trimmed and prefixed with "@", and the reason is title-cased. "owner" alone gives
// "Unknown repository", while "name" alone is used as it stands. The text number "x" still shows,
// and the sixth notification is past the five-row cut.
TEST(StatusUnreadInboxRows, LabelsTheFirstFiveNotifications) {
  const json notifications = json_of(R"({"items": [
      {"target_kind": "pull", "number": 8, "actorLogin": " ana ", "reason": "review_requested",
       "owner": "acme", "repo": "w", "title": 5, "updated_at": "u"},
      {"targetKind": "PullRequest", "owner": "acme", "reason": " "},
      {"targetKind": "PULL", "name": "solo", "number": "x"},
      {}, {}, {"title": "sixth"}]})");
  EXPECT_EQ(json(status_unread_inbox_rows(notifications)), json_of(R"([
      {"actor": "@ana", "item": "PR #8", "reason": "Review Requested", "repository": "acme/w", "title": 5,
       "updatedAt": "u"},
      {"actor": null, "item": "Issue", "reason": null, "repository": "Unknown repository", "title": null,
       "updatedAt": null},
      {"actor": null, "item": "PR #x", "reason": null, "repository": "solo", "title": null, "updatedAt": null},
      {"actor": null, "item": "Issue", "reason": null, "repository": "Unknown repository", "title": null,
       "updatedAt": null},
      {"actor": null, "item": "Issue", "reason": null, "repository": "Unknown repository", "title": null,
       "updatedAt": null}])"));
  // An error object has no list, so it yields no inbox rows.
  EXPECT_TRUE(status_unread_inbox_rows(json_of(R"({"error": "down"})")).empty());
}

// Repository invitations read inviterLogin or inviter, permission or role, createdAt or
// created_at. An owner without a repo is named "Repository". Organisation invitations use
// orgHandle, a blank inviterLogin gives a null "from", and an empty object still gives a row typed
// "Organization".
TEST(StatusInvitationRows, ListsRepositoryThenOrganizationInvitations) {
  const json repository = json_of(R"([
      {"owner": "acme", "repo": "w", "inviterLogin": "bob", "permission": "write", "createdAt": "t"},
      {"owner": "acme", "inviter": "eve", "role": "read", "created_at": "t2"}])");
  const json organization = json_of(R"({"items": [
      {"orgHandle": "acme-org", "inviterLogin": " ", "role": "member", "createdAt": "t"}, {}]})");
  EXPECT_EQ(json(status_invitation_rows(repository, organization)), json_of(R"([
      {"createdAt": "t", "from": "bob", "name": "acme/w", "role": "write", "type": "Repository"},
      {"createdAt": "t2", "from": "eve", "name": "Repository", "role": "read", "type": "Repository"},
      {"createdAt": "t", "from": null, "name": "acme-org", "role": "member", "type": "Organization"},
      {"createdAt": null, "from": null, "name": null, "role": null, "type": "Organization"}])"));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
