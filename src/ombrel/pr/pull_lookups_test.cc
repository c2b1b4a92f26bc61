/*
 * Tests the lookups over the platform's pull request JSON: shallow string and number reads,
 * finding a pull by head branch, fetching the open list for the current branch, and picking a
 * stack parent or child. The pure lookups run on lists that `pulls` builds from JSON text. The
 * network tests aim a client at a local HttpServer through client_for and queue canned answers. A
 * later answer for the same method and path replaces the earlier one, so one server serves several
 * scenarios in sequence.
 */
#include "ombrel/pr/pull_lookups.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/http_server.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;
using testing::HttpResponse;
using testing::HttpServer;

// Positional config: the server's base URL as API endpoint, an empty web URL, and no token or
// token source. value() ends the test if the config is refused.
api::OmbrelApiClient client_for(const HttpServer& server) {
  return api::OmbrelApiClient::from_client_config({server.base_url(), "", std::nullopt, std::nullopt}).value();
}

// The text must parse to a JSON array; its elements become the list in order.
PullList pulls(std::string_view text) {
  const json list = json::parse(text);
  return PullList(list.begin(), list.end());
}

// Only top-level members are read. Keys are tried in kHeadBranchKeys order, and a null value
// passes to the next key, so a null headBranch yields headRefName "feature". An empty string still
// counts and is returned as "". A nested headBranch is ignored, and a non-object gives none.
TEST(PullString, ShallowReadTakesTheFirstStringMember) {
  const json record = json::parse(R"({"headBranch": null, "headRefName": "feature", "nested": {"headBranch": "x"}})");
  EXPECT_EQ(pull_string(record, kHeadBranchKeys), "feature");
  EXPECT_EQ(pull_string(json::parse(R"({"headBranch": "", "headRefName": "f"})"), kHeadBranchKeys), "");
  EXPECT_EQ(pull_string(json::parse(R"({"nested": {"headBranch": "x"}})"), kHeadBranchKeys), std::nullopt);
  EXPECT_EQ(pull_string(json::array(), kHeadBranchKeys), std::nullopt);
}

// Only a top-level JSON integer of zero or more counts. A numeric string, -1, 1.0, null, a nested
// number and a non-object all give none.
TEST(PullNumber, OnlyANonNegativeTopLevelInteger) {
  EXPECT_EQ(pull_number(json::parse(R"({"number": 12})")), 12u);
  for (const char* bad : {R"({"number": "12"})", R"({"number": -1})", R"({"number": 1.0})", R"({"number": null})",
                          R"({"pr": {"number": 3}})", "[]"}) {
    EXPECT_EQ(pull_number(json::parse(bad)), std::nullopt) << bad;
  }
}

// The match is exact: "Feature" differs by case and "feature " by a trailing space. Of the two
// exact matches, the first listed (3, not 4) is returned.
TEST(FindPullByHeadBranch, ExactAndFirst) {
  const PullList list = pulls(R"([{"number": 1, "headBranch": "Feature"}, {"number": 2, "headBranch": "feature "},
                                  {"number": 3, "headBranch": "feature"}, {"number": 4, "headBranch": "feature"}])");
  const json* found = find_pull_by_head_branch(list, "feature");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["number"], 3);
  EXPECT_EQ(find_pull_by_head_branch(list, "other"), nullptr);
}

// Unlike pull_string, this read skips an empty string and looks into nested objects. Record 1's
// empty headBranch falls through to headRefName "main". Record 2's "feat" under "head" is found
// before record 3's. Only one page is asked for: state=open, per_page=100.
TEST(FindCurrentPr, ListsOpenPullsAndReadsTheHeadBranchDeeply) {
  HttpServer server;
  server.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"items": [
      {"number": 1, "headBranch": "", "headRefName": "main"},
      {"number": 2, "head": {"headRefName": "feat"}},
      {"number": 3, "headBranch": "feat"}]})"));
  const auto client = client_for(server);
  const json found = find_current_pr(client, "acme", "widgets", "feat").value();
  EXPECT_EQ(found["number"], 2);
  EXPECT_EQ(find_current_pr(client, "acme", "widgets", "main").value()["number"], 1);
  EXPECT_EQ(server.requests().at(0).target, "/v1/pull-requests?owner=acme&repo=widgets&state=open&per_page=100");

  // A list without the branch and an empty list give the same error text.
  EXPECT_EQ(find_current_pr(client, "acme", "widgets", "gone").error().message(),
            "no open pull request found for branch gone");
  server.answer("GET", "/v1/pull-requests", HttpResponse::json(R"({"items": []})"));
  EXPECT_EQ(find_current_pr(client, "acme", "widgets", "x").error().message(),
            "no open pull request found for branch x");
  // A body with no "items" array, or an empty body, is reported as a shape error rather than as
  // "not found".
  for (const char* no_list : {R"({"message": "hi"})", ""}) {
    server.answer("GET", "/v1/pull-requests", HttpResponse::json(no_list));
    EXPECT_EQ(find_current_pr(client, "acme", "widgets", "x").error().message(),
              "pull request list response did not contain an array");
  }
  // A non-2xx answer surfaces as the request's error, with method, path, status and body.
  server.answer("GET", "/v1/pull-requests", HttpResponse::text("down", 503));
  EXPECT_EQ(find_current_pr(client, "acme", "widgets", "x").error().message(),
            "GET /v1/pull-requests failed: HTTP 503: down");
}

// A number supplied by the caller is returned as is, and the server sees no request.
TEST(ResolveStackPull, AGivenNumberSendsNothing) {
  HttpServer server;
  EXPECT_EQ(resolve_stack_pull(7u, client_for(server), "a", "b").value(), 7u);
  EXPECT_EQ(server.request_count(), 0u);
}

// An explicit stack.parentNumber wins when that pull is in the list: 7 resolves to 6 although its
// base branch is 5's head. If the named parent is not listed (8) or parentNumber is null (9), the
// base branch decides. A record whose base equals its own head finds itself (10). A base with no
// listed head (main), or no base at all, gives none.
TEST(FindStackParent, ExplicitLinkThenBaseBranch) {
  const PullList list = pulls(R"([
      {"number": 5, "headBranch": "base-a", "baseBranch": "main"},
      {"number": 6, "headBranch": "base-b", "baseBranch": "main"},
      {"number": 7, "headBranch": "top", "baseBranch": "base-a", "stack": {"parentNumber": 6}},
      {"number": 8, "headBranch": "top2", "baseBranch": "base-a", "stack": {"parentNumber": 99}},
      {"number": 9, "headBranch": "top3", "baseBranch": "base-b", "stack": {"parentNumber": null}},
      {"number": 10, "headBranch": "loop", "baseBranch": "loop"}])");
  EXPECT_EQ(find_stack_parent(list[2], list).value()["number"], 6);
  EXPECT_EQ(find_stack_parent(list[3], list).value()["number"], 5);  // named parent not listed
  EXPECT_EQ(find_stack_parent(list[4], list).value()["number"], 6);
  EXPECT_EQ(find_stack_parent(list[5], list).value()["number"], 10);  // its own parent
  EXPECT_EQ(find_stack_parent(list[0], list), std::nullopt);
  EXPECT_EQ(find_stack_parent(json::parse(R"({"number": 1})"), list), std::nullopt);
}

// Candidates for 1 are 12 and "3" by base branch, and 9 by parentNumber. The lowest integer
// number, 9, wins. "3" is a string, so it counts as having no number.
TEST(FindStackChild, LowestNumberWinsAndNumberlessComeLast) {
  const PullList list = pulls(R"([
      {"number": 1, "headBranch": "feat", "baseBranch": "main"},
      {"number": 12, "headBranch": "c12", "baseBranch": "feat"},
      {"number": 9, "headBranch": "c9", "baseBranch": "other", "stack": {"parentNumber": 1}},
      {"number": "3", "headBranch": "cs", "baseBranch": "feat"}])");
  EXPECT_EQ(find_stack_child(list[0], list).value()["number"], 9);

  const PullList numberless = pulls(R"([
      {"number": 1, "headBranch": "feat"},
      {"number": "3", "headBranch": "a", "baseBranch": "feat"},
      {"headBranch": "b", "baseBranch": "feat"},
      {"number": 4, "headBranch": "d", "baseBranch": "elsewhere", "stack": {"parentNumber": 5}}])");
  // With no candidate holding an integer number, the first listed candidate ("a") is chosen.
  EXPECT_EQ(find_stack_child(numberless[0], numberless).value()["headBranch"], "a");
  // A record without a number has no child; the record itself is skipped.
  EXPECT_EQ(find_stack_child(numberless[1], numberless), std::nullopt);
  // The only candidate is the record itself, so there is no child.
  EXPECT_EQ(find_stack_child(json::parse(R"({"number": 4, "headBranch": "feat", "baseBranch": "feat"})"),
                             pulls(R"([{"number": 4, "headBranch": "feat", "baseBranch": "feat"}])")),
            std::nullopt);
  // A candidate naming another parent still qualifies by its base branch.
  const PullList other = pulls(R"([{"number": 2, "headBranch": "x", "baseBranch": "feat", "stack": {"parentNumber": 5}}])");
  EXPECT_EQ(find_stack_child(list[0], other).value()["number"], 2);
}

}  // namespace
}  // namespace ombrel_cli::ombrel
