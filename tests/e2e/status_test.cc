// `omb status` end to end: the built binary in a real git checkout (and
// outside one) against the local platform server.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

using nlohmann::json;

// The exact target of the first page of open pull requests. Tests give it its own answer with
// answer_target, while requests for later pages carry a page parameter and so do not match it.
constexpr const char* kFirstPullsPage = "/v1/pulls/mine?state=open&per_page=30";

// The nine targets of a run inside the checkout, in byte order.
const std::vector<std::string> kNineTargets = {
    "/v1/ai/runs?limit=10",
    "/v1/automations",
    "/v1/ci/workflow-runs?owner=acme&repo=widgets&per_page=10",
    "/v1/inbox/unread?limit=10",
    "/v1/issues/mine?state=all&per_page=30",
    "/v1/me/org-invitations",
    "/v1/me/repo-invitations",
    "/v1/pulls/mine?state=open&per_page=30",
    "/v1/viewer",
};

// Builds a JSON answer that the server holds back until `batch` requests have arrived. A client
// that waited for one answer before sending its next request would never get that answer, so a
// batch of nine proves that the nine requests are in flight together.
HttpResponse held_json(std::string body, std::size_t batch, int status = 200) {
  HttpResponse response = HttpResponse::json(std::move(body), status);
  response.after_requests = batch;
  return response;
}

// Returns the request targets sorted, so they can be compared with kNineTargets whatever order the
// requests arrived in.
std::vector<std::string> targets(const std::vector<HttpRequest>& requests) {
  std::vector<std::string> out;
  for (const HttpRequest& r : requests) out.push_back(r.target);
  std::sort(out.begin(), out.end());
  return out;
}

class StatusTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so server_ already has its URL here. The bare remote
  // sits under a path ending in acme/widgets.git, and that is how the checkout's repository
  // becomes acme/widgets, as the owner and repo of the CI target show.
  StatusTest() {
    omb_.set_env("OMBREL_API_URL", server_.base_url());
    omb_.set_env("OMBREL_API_KEY", "k");
    const auto remote = remotes_.path() / "acme" / "widgets.git";
    checkout_.git({"init", "-q", "--bare", remote.string()});
    checkout_.git({"remote", "add", "origin", remote.string()});
  }

  // Answers for every source; each waits until `batch` requests have come.
  void answer_sources(std::size_t batch) {
    // Here the viewer body wraps the login in "user" and sets siteAdmin. The snapshot's "admin":
    // true and viewer.user.login checks depend on this shape.
    server_.answer("GET", "/v1/viewer", held_json(R"({"user": {"login": "ana", "name": "Ana Lima", "siteAdmin": true}})", batch));
    // One draft out of two items, with a total of 2, gives pullTotals {"draft": 1, "open": 2}.
    server_.answer_target("GET", kFirstPullsPage, held_json(R"({
        "authored": {"items": [
            {"number": 1, "isDraft": true, "title": "wip", "repository": {"fullName": "acme/widgets"},
             "webUrl": "https://ombrel.dev/acme/widgets/pull/1"},
            {"number": 2, "title": "ready", "repository": {"fullName": "acme/widgets"}}],
          "pagination": {"total": 2, "perPage": 30}},
        "reviewRequested": []})", batch));
    server_.answer("GET", "/v1/issues/mine", held_json(R"({"assigned": []})", batch));
    server_.answer("GET", "/v1/ai/runs", held_json(R"({"runs": [{"automationId": "a1", "status": "running"}]})", batch));
    // The "secret" member is not part of the expected automations in the snapshot.
    server_.answer("GET", "/v1/automations", held_json(R"({"items": [{"id": "a1", "name": "Reviewer", "secret": 1}]})", batch));
    server_.answer("GET", "/v1/inbox/unread", held_json(R"({"items": []})", batch));
    server_.answer("GET", "/v1/me/repo-invitations", held_json("[]", batch));
    server_.answer("GET", "/v1/me/org-invitations", held_json("[]", batch));
    server_.answer("GET", "/v1/ci/workflow-runs", held_json(R"({"workflowRuns": [
        {"id": 9, "status": "success", "createdAt": "2024-01-01T00:00:00Z",
         "request": {"workflowPath": ".github/workflows/build.yml", "ref": "refs/heads/main", "event": "push"}}]})",
                                                             batch));
  }

  // A dashboard with a row in every section and one failed source.
  void answer_full_dashboard() {
    // A batch of 1 lets each answer go out as soon as the first request has arrived. The answers
    // registered below replace those for the paths whose rows this dashboard needs. Automations
    // and CI keep the answers from answer_sources.
    answer_sources(1);
    // This viewer body has no "user" wrapper. The human view still shows "Ana Lima (@ana)" from
    // it.
    server_.answer("GET", "/v1/viewer", HttpResponse::json(R"({"login": "ana", "name": "Ana Lima"})"));
    server_.answer_target("GET", kFirstPullsPage, HttpResponse::json(R"({
        "authored": {"items": [
            {"number": 1, "isDraft": true, "title": "wip", "repository": {"fullName": "acme/widgets"}},
            {"number": 2, "title": "ready", "repository": {"fullName": "acme/widgets"}}]},
        "reviewRequested": [{"number": 7, "title": "review me", "repository": {"fullName": "acme/api"}}]})"));
    server_.answer("GET", "/v1/issues/mine", HttpResponse::json(R"({"assigned": [
        {"number": 3, "title": "bug", "state": "open", "repository": {"fullName": "acme/widgets"}}]})"));
    server_.answer("GET", "/v1/ai/runs", HttpResponse::json(R"({"runs": [{"automationId": "a1", "status": "failed",
        "triggerTargetKind": "pull", "triggerTargetNumber": 1, "triggerTargetTitle": "wip"}]})"));
    server_.answer("GET", "/v1/inbox/unread", HttpResponse::json(R"({"items": [
        {"title": "Ping", "reason": "mention", "owner": "acme", "repo": "widgets", "number": 3}]})"));
    // This is the one failed source. It makes the human view show "Invitations:** Unavailable" and
    // add a Notices line.
    server_.answer("GET", "/v1/me/repo-invitations", HttpResponse::text("gone", 500));
    server_.answer("GET", "/v1/me/org-invitations", HttpResponse::json(R"([{"orgName": "Acme", "role": "member"}])"));
  }

  // Puts "status" before the given arguments and runs in the checkout unless in_checkout is false.
  // NO_COLOR=1 keeps escape sequences out of the human view. The terminal test leaves it unset and
  // sees colour.
  OmbResult status(std::vector<std::string> args, bool in_checkout = true) {
    args.insert(args.begin(), "status");
    OmbRunOptions options;
    if (in_checkout) options.cwd = checkout_.path();
    options.env = {{"NO_COLOR", "1"}};
    return omb_.run(args, options);
  }

  HttpServer server_;
  OmbRunner omb_;
  TempDir remotes_;
  GitRepo checkout_;
};

TEST_F(StatusTest, JsonSendsNineRequestsTogetherAndPrintsTheSnapshotInKeyOrder) {
  // Every answer waits for the ninth request, so the command succeeds only if it sends all nine
  // before it reads any answer.
  answer_sources(9);
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;

  const auto requests = server_.requests();
  EXPECT_EQ(targets(requests), kNineTargets);
  for (const HttpRequest& request : requests) {
    // A request with no answers sent before it was issued before the client had seen any response.
    EXPECT_EQ(request.answered_before, 0u) << request.target << " came after an answer";
  }

  std::vector<std::string> keys;
  // ordered_json keeps members in the order they were printed, while json sorts them. Only the
  // ordered parse can show the printed order, and here that order is sorted.
  const auto in_print_order = nlohmann::ordered_json::parse(r.stdout_bytes);
  for (const auto& [key, value] : in_print_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"admin", "automations", "ci", "cli_tip", "inbox", "issues",
                                            "pullTotals", "pulls", "runs", "viewer"}));
  const json snapshot = json::parse(r.stdout_bytes);
  EXPECT_EQ(snapshot["admin"], true);
  EXPECT_EQ(snapshot["cli_tip"], "Tip: Run `omb repo context` to get more info about the current repo.");
  // Fields the answer lacks come out as null, and "secret" is dropped.
  EXPECT_EQ(snapshot["automations"], json::parse(R"({"items": [
      {"accountKind": null, "accountLogin": null, "enabled": null, "id": "a1", "name": "Reviewer"}]})"));
  // The served ref "refs/heads/main" becomes "main". Fields the answer lacks are null, and the
  // run's name is "Build".
  EXPECT_EQ(snapshot["ci"], json::parse(R"({"available": true, "pagination": null, "repository": "acme/widgets",
      "workflowRuns": [{"createdAt": "2024-01-01T00:00:00Z", "event": "push", "failedJobs": [], "finishedAt": null,
        "id": 9, "message": null, "name": "Build", "ref": "main", "sha": null, "startedAt": null,
        "status": "success", "workflowPath": ".github/workflows/build.yml"}]})"));
  EXPECT_EQ(snapshot["inbox"], json::parse(R"({"notifications": {"items": []},
      "organizationInvitations": [], "repositoryInvitations": []})"));
  // Of the two authored items, one is a draft, and the first page's total is 2.
  EXPECT_EQ(snapshot["pullTotals"], json::parse(R"({"draft": 1, "open": 2})"));
  // The expected link has the segment "pulls", while the served link has "pull".
  EXPECT_EQ(snapshot.at("pulls").at("authored").at("items").at(0).at("webUrl"), "https://ombrel.dev/acme/widgets/pulls/1");
  EXPECT_EQ(snapshot.at("viewer").at("user").at("login"), "ana") << r.stdout_bytes;
}

TEST_F(StatusTest, DraftPagesFollowOneAfterAnother) {
  // The nine first-round requests are held until all nine have come. Pages 2 and 3 are then
  // answered at once.
  answer_sources(9);
  server_.answer_target("GET", kFirstPullsPage, HttpResponse::json(R"({"authored": {
      "items": [{"number": 1, "draft": true}], "pagination": {"totalPages": 3, "total_pages": 1}}})"));
  server_.answer_target("GET", "/v1/pulls/mine?state=open&page=2&per_page=30",
                        HttpResponse::json(R"({"authored": [{"isDraft": true}, {"isDraft": false}]})"));
  server_.answer_target("GET", "/v1/pulls/mine?state=open&page=3&per_page=30",
                        HttpResponse::json(R"({"authored": {"items": [{"isDraft": true}]}})"));
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes)["pullTotals"], json::parse(R"({"draft": 3, "open": 1})"));

  const auto requests = server_.requests();
  // Nine first-round requests plus pages 2 and 3 give eleven.
  ASSERT_EQ(requests.size(), 11u);
  EXPECT_EQ(requests[9].target, "/v1/pulls/mine?state=open&page=2&per_page=30");
  EXPECT_EQ(requests[10].target, "/v1/pulls/mine?state=open&page=3&per_page=30");
  // Page 2 goes out only after the nine first answers. Page 3 goes out only after page 2's answer,
  // so the answered count is 10.
  EXPECT_EQ(requests[9].answered_before, 9u);
  EXPECT_EQ(requests[10].answered_before, 10u) << "page 3 was asked for before page 2 was answered";
}

TEST_F(StatusTest, PagingStopsAtAPageWithoutPullRequests) {
  answer_sources(9);
  // The first page claims a million pages. An empty page 2 ends paging after one extra request,
  // for ten requests in all.
  server_.answer_target("GET", kFirstPullsPage, HttpResponse::json(R"({"authored": {
      "items": [{"isDraft": true}, {"isDraft": true}], "pagination": {"totalPages": 1000000}}})"));
  server_.answer_target("GET", "/v1/pulls/mine?state=open&page=2&per_page=30",
                        HttpResponse::json(R"({"authored": {"items": []}})"));
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes)["pullTotals"]["draft"], 2);
  EXPECT_EQ(server_.request_count(), 10u);
  EXPECT_EQ(server_.requests_to("GET", "/v1/pulls/mine").size(), 2u);
}

TEST_F(StatusTest, PagingStopsAtAThousandPagesWhateverTheFirstPageClaims) {
  answer_sources(9);
  // The first page claims 5000 pages. Every later page falls to the path-wide answer below, which
  // holds one draft each. That gives 1000 drafts across the 1000 pages fetched.
  server_.answer_target("GET", kFirstPullsPage, HttpResponse::json(R"({"authored": {
      "items": [{"isDraft": true}], "pagination": {"totalPages": 5000}}})"));
  server_.answer("GET", "/v1/pulls/mine", HttpResponse::json(R"({"authored": [{"isDraft": true}]})"));
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(json::parse(r.stdout_bytes)["pullTotals"]["draft"], 1000);
  const auto pages = server_.requests_to("GET", "/v1/pulls/mine");
  ASSERT_EQ(pages.size(), 1000u);
  EXPECT_EQ(pages.back().target, "/v1/pulls/mine?state=open&page=1000&per_page=30");
}

TEST_F(StatusTest, AFailedLaterPageBecomesTheDraftTotalsError) {
  answer_sources(9);
  // With a total of 61 and 30 per page, three pages would be needed. Page 2 fails, so page 3 is
  // never asked for, and the count stays at ten.
  server_.answer_target("GET", kFirstPullsPage, HttpResponse::json(R"({"authored": {
      "items": [{"isDraft": true}], "pagination": {"total": 61, "per_page": 30}}})"));
  server_.answer_target("GET", "/v1/pulls/mine?state=open&page=2&per_page=30", HttpResponse::text("down", 500));
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Open still comes from the first page's total. Only the draft count becomes the error.
  EXPECT_EQ(json::parse(r.stdout_bytes)["pullTotals"],
            json::parse(R"({"draft": {"error": "GET /v1/pulls/mine failed: HTTP 500: down"}, "open": 61})"));
  EXPECT_EQ(server_.request_count(), 10u);

  // The server keeps its answers, so the human view of the same data shows the error on the "Draft
  // PR total" line.
  r = status({});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("Draft PR total: GET /v1/pulls/mine failed: HTTP 500: down"), std::string::npos)
      << r.stdout_bytes;
}

TEST_F(StatusTest, AFailedViewerEndsTheCommandWithNothingPrinted) {
  answer_sources(9);
  // The failing viewer is still held until all nine requests have come. Its failure therefore does
  // not stop the other requests from being sent, as the check on targets below shows.
  server_.answer("GET", "/v1/viewer", held_json(R"({"message": "bad token"})", 9, 401));
  OmbResult r = status({"--json"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  // The error goes to standard error with the shared prefix, the method, the path, the status and
  // the server's body text.
  EXPECT_EQ(r.stderr_bytes, std::string(kErrorPrefix) + R"(GET /v1/viewer failed: HTTP 401: {"message": "bad token"})" + "\n");
  EXPECT_EQ(targets(server_.requests()), kNineTargets);
}

TEST_F(StatusTest, AFailedSourceBecomesItsErrorValueAndANotice) {
  answer_sources(9);
  // Only the notifications part of inbox turns into an error object. The invitations and pull
  // totals are still filled in.
  server_.answer("GET", "/v1/inbox/unread", held_json("boom", 9, 500));
  OmbResult r = status({"--json"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  const json snapshot = json::parse(r.stdout_bytes);
  EXPECT_EQ(snapshot["inbox"], json::parse(R"({
      "notifications": {"error": "GET /v1/inbox/unread failed: HTTP 500: boom"},
      "organizationInvitations": [], "repositoryInvitations": []})"));
  EXPECT_EQ(snapshot["pullTotals"], json::parse(R"({"draft": 1, "open": 2})"));

  r = status({});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("Unread inbox: GET /v1/inbox/unread failed: HTTP 500: boom"), std::string::npos)
      << r.stdout_bytes;
}

TEST_F(StatusTest, OutsideACheckoutThereIsNoCiRequestAndNoTip) {
  // Outside a checkout there is no CI request. A batch of nine would hold every answer waiting for
  // a ninth request that never comes.
  answer_sources(8);
  OmbResult r = status({"--json"}, false);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  std::vector<std::string> eight = kNineTargets;
  std::erase(eight, "/v1/ci/workflow-runs?owner=acme&repo=widgets&per_page=10");
  EXPECT_EQ(targets(server_.requests()), eight);
  const json snapshot = json::parse(r.stdout_bytes);
  EXPECT_FALSE(snapshot.contains("cli_tip"));
  EXPECT_EQ(snapshot["ci"], json::parse(R"({"available": false,
      "message": "Recent CI requires a current repository.", "reason": "no_repository_context"})"));

  r = status({}, false);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_NE(r.stdout_bytes.find("Recent CI requires a current repository."), std::string::npos) << r.stdout_bytes;
  // The human view reports the missing repository as "Not detected".
  EXPECT_NE(r.stdout_bytes.find("Not detected"), std::string::npos) << r.stdout_bytes;
  EXPECT_EQ(r.stdout_bytes.find("Tip:"), std::string::npos) << r.stdout_bytes;
}

// Each text must come after the one before it in `output`.
void expect_in_order(const std::string& output, const std::vector<std::string>& texts) {
  // `at` moves past the end of each match, so a text found before the previous match does not
  // count. ASSERT_NE leaves only this helper and reports the byte it searched from.
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = output.find(text, at);
    ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing after byte " << at << " of:\n" << output;
    at = found + text.size();
  }
}

TEST_F(StatusTest, TheHumanViewListsFieldsAndSectionsInOrderThenTheTip) {
  answer_full_dashboard();
  OmbResult r = status({});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // The counts come from answer_full_dashboard: one review request, one assigned issue, one unread
  // inbox item and one org invitation. The failed repository invitations show as Unavailable and
  // again under Notices.
  expect_in_order(r.stdout_bytes, {
      "Status", "Account:** Ana Lima (@ana)", "Current Repository:** acme/widgets", "Total Open PRs:** 2",
      "Total Draft PRs:** 1", "Status:**", "Attention",
      "Inbox", "Known Actions:** 3", "Review Requests:** 1", "Assigned Pulls:** 0", "Assigned Issues:** 1",
      "Mentions:** 0", "Invitations:** Unavailable", "Unseen Notifications:** 1",
      "Unread Inbox", "Issue #3", "Review Requests", "review me", "Requested", "Drafts", "wip", "Pull Requests",
      "ready", "Recent Issues", "bug", "Assigned", "Recent CI", "Build", "Recent Automations", "PR #1 \u00b7 wip",
      "Invitations", "Acme", "Notices", "Repository invitations: GET /v1/me/repo-invitations failed: HTTP 500: gone",
      "\nTip: Run `omb repo context` to get more info about the current repo.\n"});
  // Checks that nothing is printed after the tip.
  EXPECT_TRUE(r.stdout_bytes.ends_with("current repo.\n"));
}

TEST_F(StatusTest, TheHumanViewOnATerminalIsColouredAndEndsWithTheGreenTip) {
  answer_full_dashboard();
  OmbRunOptions options;
  options.cwd = checkout_.path();
  // Runs on a 60-row, 140-column pseudo-terminal without NO_COLOR, so the view is coloured.
  PtyDriver pty = omb_.start_pty({"status"}, options, 60, 140);
  const auto exit = pty.wait_for_exit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  const std::string output = pty.output();
  expect_in_order(output, {"Status", "Attention", "Unread Inbox", "Recent CI", "Recent Automations", "Notices",
                           "Tip: Run \x1b["});
  // On a terminal the tip's command is coloured and then reset with SGR 39, the default foreground
  // colour. The backticks are dropped, as the next check shows.
  EXPECT_NE(output.find("omb repo context\x1b[39m to get more info"), std::string::npos) << output;
  EXPECT_EQ(output.find("`omb repo context`"), std::string::npos) << output;
}

// A list of `count` items in JSON, each made by `item` from its index.
std::string json_list(std::size_t count, const std::function<std::string(std::size_t)>& item) {
  // Items are separated by a comma and a newline. A count of zero gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",\n";
    text += item(i);
  }
  return text + "]";
}

TEST_F(StatusTest, LongAnswersCostWhatTheViewShowsNotTheirWholeDocuments) {
  // Every source but the invitations (whose rows the view lists all of)
  // answers a list of items with members the dashboard does not read; the
  // view shows at most ten of each, or counts them. Its output is that of
  // lists cut to their first ten items, and reading them holds little
  // beside the answers' own bytes.
  std::size_t served = 0;
  // `served` totals the bytes of the seven list answers registered through `serve`. The invitation
  // answers are left out of the total. It is reset on each call, so after the second call it holds
  // only the large set.
  const auto answer_lists = [&](std::size_t count) {
    served = 0;
    const auto serve = [&](std::string_view path, std::string body) {
      served += body.size();
      server_.answer("GET", path, HttpResponse::json(std::move(body)));
    };
    // A member the dashboard does not read, added to every item to make it longer.
    const auto padded = [](std::size_t i) { return fmt::format(R"("note": "item {} of a long list, unread")", i); };
    serve("/v1/viewer", R"({"login": "ana", "name": "Ana Lima", "teams": )" + json_list(count, [&](std::size_t i) {
            return fmt::format(R"({{"id": {}, "slug": "team-{}", {}}})", i, i, padded(i));
          }) + "}");
    // The same text is served for both pulls and issues and is counted once for each.
    const auto work_items = json_list(count, [&](std::size_t i) {
      return fmt::format(R"({{"number": {}, "title": "t{}", "repository": {{"fullName": "acme/widgets"}}, {}}})", i,
                         i, padded(i));
    });
    serve("/v1/pulls/mine", work_items);
    serve("/v1/issues/mine", work_items);
    serve("/v1/ai/runs", R"({"runs": )" + json_list(count, [&](std::size_t i) {
            // Runs point at automations a0 to a2. `i % 60` keeps the minute of the timestamp
            // valid.
            return fmt::format(R"({{"automationId": "a{}", "status": "success", "createdAt": "2024-01-01T00:{:02}:00Z", {}}})",
                               i % 3, i % 60, padded(i));
          }) + "}");
    serve("/v1/automations", json_list(count, [&](std::size_t i) {
            return fmt::format(R"({{"id": "a{}", "name": "Automation {}", "enabled": true, {}}})", i, i, padded(i));
          }));
    serve("/v1/inbox/unread", R"({"total": 200000, "items": )" + json_list(count, [&](std::size_t i) {
            return fmt::format(R"({{"title": "Note {}", "reason": "mention", "owner": "acme", "repo": "widgets", {}}})", i,
                               padded(i));
          }) + "}");
    serve("/v1/ci/workflow-runs", R"({"workflowRuns": )" + json_list(count, [&](std::size_t i) {
            return fmt::format(R"({{"id": {}, "status": "success", "createdAt": "2024-01-01T00:{:02}:00Z",
                "request": {{"workflowPath": ".github/workflows/build.yml", "ref": "refs/heads/main"}}, {}}})",
                               i, i % 60, padded(i));
          }) + "}");
    server_.answer("GET", "/v1/me/repo-invitations", HttpResponse::json(R"([{"id": 1, "repo": "widgets"}])"));
    server_.answer("GET", "/v1/me/org-invitations", HttpResponse::json("[]"));
  };

  // The view on a terminal, and the peak memory of that run alone.
  const auto dashboard = [&] {
    OmbRunOptions options;
    options.cwd = checkout_.path();
    PtyDriver pty = omb_.start_pty({"status"}, options, 60, 140);
    // The large run gets five minutes to finish.
    const auto exit = pty.wait_for_exit(std::chrono::minutes(5));
    EXPECT_TRUE(exit && exit->code == 0) << pty.output();
    // peak_rss_kib is converted to bytes here so it can be compared with `served`.
    return std::make_pair(pty.output(), pty.peak_rss_kib() * 1024L);
  };
  answer_lists(10);
  const std::string short_output = dashboard().first;
  // These rows of the ten-item run guard the comparison below from passing on an empty or broken
  // view.
  ASSERT_NE(short_output.find("Automation 2"), std::string::npos) << short_output;
  ASSERT_NE(short_output.find("Note 4"), std::string::npos) << short_output;

  // 200,000 items per list. Only the view's first rows, or counts, should reach the output.
  answer_lists(200'000);
  const auto [long_output, long_peak] = dashboard();
  EXPECT_EQ(long_output, short_output);
  // The answers arrive together and are held while they are read (about
  // twice their bytes at the peak); each was held as a JSON document of
  // several times its size, every automation as a catalog row besides (over
  // seven times their bytes).
  if (kPeakMemoryIsMeaningful) {
    // The limit is four times the bytes served.
    EXPECT_LT(long_peak, static_cast<long>(4 * served)) << long_peak << " bytes at most, " << served << " served";
  }
}

}  // namespace
}  // namespace ombrel_cli::testing
