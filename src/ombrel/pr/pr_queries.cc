/*
 * Runs the pr subcommands list, view, current, diff and checkout against a platform client. Each
 * resolves the repository, fetches JSON from the platform, and then emits it raw or in human form,
 * prints diff text, or, for checkout, runs git. Failures come back as OmbrelCliError values. The
 * human view gathers every answer before printing, so a failed request prints nothing. The author
 * filter of list is applied locally to the items of the one page fetched.
 */
#include "ombrel/pr/pr_queries.h"

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/process.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/pr/pr_checks.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/pr/pull_lookups.h"
#include "ombrel/pr/review_bundle.h"
#include "ombrel/shared/branch_name.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/list_filters.h"
#include "output/json_output.h"
#include "output/outside_text.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

CliResult<json> get(const api::OmbrelApiClient& client, std::string path) {
  return client.request_json(api::ApiRequest::get(std::move(path)));
}

// The human view of one pull request whose answer is `answer`: checks
// first, then (with `with_comments`) the two comment lists, then printing,
// so that any failure prints nothing.
CliResult<> show_pull_request(const api::OmbrelApiClient& client, const PrRepo& repo, uint64_t number,
                              const json& answer, bool with_comments) {
  // Checks are fetched before anything is printed, so their failure leaves output empty.
  auto checks = pull_request_checks(client, repo, number, answer);
  if (!checks) return std::unexpected(checks.error());
  json document = pull_request_human_response(answer, pull_request_detail(answer), *checks);
  if (with_comments) {
    auto comments = get(client, issue_comments_path(repo, number));
    if (!comments) return std::unexpected(comments.error());
    auto review_comments = get(client, pull_path(repo, number, "/review-comments"));
    if (!review_comments) return std::unexpected(review_comments.error());
    // The comment lists are attached only after both requests succeed, under "comments" and
    // "reviewComments".
    document["comments"] = std::move(*comments);
    document["reviewComments"] = std::move(*review_comments);
  }
  return emit_pull_request_human(std::move(document), pull_request_body(answer));
}

CliResult<> run_git(std::vector<std::string> args, std::string_view failure) {
  common::ProcessSpec spec;
  spec.argv = std::move(args);
  auto status = common::run_foreground(spec);
  // Failure to start git becomes an io error. A non-zero exit becomes a command error with the
  // caller's text.
  if (!status) return std::unexpected(OmbrelCliError::io(std::move(status.error())));
  if (!status->success()) return std::unexpected(OmbrelCliError::command(std::string(failure)));
  return {};
}

}  // namespace

bool pull_author_matches(const json& item, std::string_view author) {
  // Items that are not objects never match.
  if (!item.is_object()) return false;
  std::optional<std::string> login;
  if (const auto it = item.find("author"); it != item.end()) login = find_string_key(*it, {"login", "username"});
  if (!login) {
    // The "user" object is consulted only when "author" gives no "login" or "username". For
    // {"user": {"login": "octo"}} the author "octo" matches.
    if (const auto it = item.find("user"); it != item.end()) login = find_string_key(*it, {"login", "username"});
  }
  return login && *login == author;
}

CliResult<> run_pr_list(const api::OmbrelApiClient& client, const PrList& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  api::ApiRequest request = api::ApiRequest::get("/v1/pull-requests")
                                .with_query("owner", repo->owner)
                                .with_query("repo", repo->name)
                                .with_query("state", args.state.empty() ? std::string("open") : args.state);
  request = paging_query(std::move(request), args.pagination);
  auto answer = client.request_json(request);
  if (!answer) return std::unexpected(answer.error());
  // Without an author filter, the platform's answer is emitted unchanged.
  if (!args.author) return emit(std::move(*answer), args.json);

  std::vector<json> kept;
  // Only the answer's first array is filtered. Without one, an empty list is passed on.
  if (const json* items = first_array(*answer)) {
    for (const json& item : *items) {
      if (pull_author_matches(item, *args.author)) kept.push_back(item);
    }
  }
  return emit(with_filtered_items(std::move(*answer), std::move(kept)), args.json);
}

CliResult<> run_pr_view(const api::OmbrelApiClient& client, const PrView& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  auto answer = get(client, pull_path(*repo, args.number));
  if (!answer) return std::unexpected(answer.error());
  // Without --json, the human view also shows comments when asked.
  if (!args.json) return show_pull_request(client, *repo, args.number, *answer, args.comments);
  if (!args.comments) return emit(std::move(*answer), true);

  auto comments = get(client, issue_comments_path(*repo, args.number));
  if (!comments) return std::unexpected(comments.error());
  auto review_comments = get(client, pull_path(*repo, args.number, "/review-comments"));
  if (!review_comments) return std::unexpected(review_comments.error());
  // With --json and comments, the pull request moves under "detail" next to both comment lists.
  json document = {{"detail", std::move(*answer)},
                   {"comments", std::move(*comments)},
                   {"reviewComments", std::move(*review_comments)}};
  return emit(std::move(document), true);
}

CliResult<> run_pr_current(const api::OmbrelApiClient& client, const PrCurrent& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  auto branch = api::current_branch();
  // Any branch failure, a detached HEAD included, is returned as is here, unlike in
  // detect_current_branch_pr.
  if (!branch) return std::unexpected(branch.error());
  auto found = find_current_pr(client, repo->owner, repo->name, *branch);
  if (!found) return std::unexpected(found.error());
  // In JSON mode, find_current_pr's answer is emitted without fetching the full pull request.
  if (args.json) return emit(std::move(*found), true);

  // The human view needs the number to fetch the full pull request and its checks.
  const std::optional<uint64_t> number = find_u64_key(*found, {"number"});
  if (!number) return std::unexpected(OmbrelCliError::command("current pull request response did not include number"));
  auto answer = get(client, pull_path(*repo, *number));
  if (!answer) return std::unexpected(answer.error());
  return show_pull_request(client, *repo, *number, *answer, false);
}

CliResult<> run_pr_diff(const api::OmbrelApiClient& client, const PrDiff& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  auto bundle = get(client, pull_path(*repo, args.number, "/review-bundle"));
  if (!bundle) return std::unexpected(bundle.error());
  auto text = platform_review_bundle_to_unified_diff(*bundle);
  // A bundle that cannot be turned into diff text becomes a command error.
  if (!text) return std::unexpected(OmbrelCliError::command(std::move(text.error())));
  if (args.json) return print_json(json{{"diff", std::move(*text)}});
  // The patch text is the platform's: on a terminal its control characters
  // are shown, not obeyed; pipes and files get it byte for byte.
  return write_stdout(outside_text_for(STDOUT_FILENO, *text));
}

CliResult<> run_pr_checkout(const api::OmbrelApiClient& client, const PrCheckout& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  auto answer = get(client, pull_path(*repo, args.number));
  if (!answer) return std::unexpected(answer.error());
  std::optional<std::string> branch = find_string_key(*answer, {"headRefName", "head_ref_name"});
  if (!branch) return std::unexpected(OmbrelCliError::command("pull response did not include headRefName"));
  // The name comes from the server and goes to git as an argument: anything
  // git would not take as a branch name (an option, a revision range, a
  // refspec of its own) is refused before git runs.
  if (auto valid = check_server_branch_name("pull request head branch", *branch); !valid) return valid;
  // "--end-of-options" keeps "origin" and the refspec from being read as options.
  if (auto fetched = run_git({"git", "fetch", "--end-of-options", "origin", branch_refspec(*branch)},
                             "git fetch failed");
      !fetched) {
    return fetched;
  }
  // "--" after the name keeps it a branch: this git reads "--end-of-options"
  // after "checkout" as a path.
  if (auto switched = run_git({"git", "checkout", *branch, "--"}, "git checkout failed"); !switched) return switched;
  // Success is reported as {"ok": true, "branch": name}, as JSON or through emit's human form.
  return emit(json{{"ok", true}, {"branch", std::move(*branch)}}, args.json);
}

}  // namespace ombrel_cli::ombrel
