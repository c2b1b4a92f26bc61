/*
 * Runs the write commands of `omb pr`. Each resolves the repository, builds its body or query, and
 * sends one request through run_request or post_body_text. run_pr_create is the exception: it
 * calls request_json itself, so it can attach the created pull request before the answer is
 * printed. set_state and send_reviewers hold the steps that close/reopen and add/remove reviewers
 * share.
 */
#include "ombrel/pr/pr_writes.h"

#include <nlohmann/json.hpp>

#include "ombrel/api/repo_lookup.h"
#include "ombrel/app/app_command.h"
#include "ombrel/pr/inline_comments.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/request_bodies.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// PATCH {prefix}/pulls/{n} with {"state": state}.
CliResult<> set_state(const api::OmbrelApiClient& client, const std::optional<std::string>& repo_arg,
                      uint64_t number, const char* state, bool json_output) {
  // Only the repository lookup can fail here; the caller fixes the state string.
  auto repo = resolve_pr_repo(repo_arg);
  if (!repo) return std::unexpected(repo.error());
  return run_request(client, api::ApiRequest::make(ApiMethod::Patch, pull_path(*repo, number), json{{"state", state}}),
                     json_output);
}

// The reviewer object to {prefix}/pulls/{n}/requested-reviewers: POST adds,
// DELETE removes.
CliResult<> send_reviewers(const api::OmbrelApiClient& client, ApiMethod method,
                           const std::optional<std::string>& repo_arg, uint64_t number,
                           const std::vector<std::string>& reviewers, const std::vector<std::string>& team_reviewers,
                           bool json_output) {
  auto repo = resolve_pr_repo(repo_arg);
  if (!repo) return std::unexpected(repo.error());
  // An error from reviewers_body stops the command after the repository is resolved but before any
  // request.
  auto body = reviewers_body(reviewers, team_reviewers);
  if (!body) return std::unexpected(body.error());
  return run_request(client, api::ApiRequest::make(method, pull_path(*repo, number, "/requested-reviewers"), std::move(*body)),
                     json_output);
}

}  // namespace

json pr_create_body(const PrCreate& args, const std::optional<std::string>& body, const std::string& head) {
  // Every member is present on each call, and labels, assignees and reviewers are sent as given
  // even when empty.
  return {{"title", args.title},
          {"body", body ? json(*body) : json(nullptr)},
          {"base", args.base},
          {"head", head},
          {"draft", args.draft},
          {"labels", args.labels},
          {"assignees", args.assignees},
          {"reviewers", args.reviewers}};
}

CliResult<> run_pr_create(const api::OmbrelApiClient& client, const PrCreate& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // The result holds an optional text, and `*body` below passes that optional on, so
  // pr_create_body can write null.
  auto body = optional_body(args.body, args.body_file);
  if (!body) return std::unexpected(body.error());
  std::string head;
  // --head wins. Only without it is the local branch read, and if that lookup fails the command
  // stops before any request.
  if (args.head) {
    head = *args.head;
  } else {
    auto branch = api::current_branch();
    if (!branch) return std::unexpected(branch.error());
    head = std::move(*branch);
  }
  // request_json is used instead of run_request because the JSON answer is needed for the attach
  // step before printing.
  auto created =
      client.request_json(api::ApiRequest::post(repo->prefix + "/pulls", pr_create_body(args, *body, head)));
  if (!created) return std::unexpected(created.error());
  // Attaching happens between the request and the print. It returns nothing here, so the command
  // goes on to emit the answer whatever the attach does.
  app::attach_created_pr(repo->owner, repo->name, *created);
  return emit(std::move(*created), args.json);
}

CliResult<> run_pr_edit(const api::OmbrelApiClient& client, const PrEdit& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // edit_resource_body turns the given flags into the PATCH object; its refusals stop the command
  // before anything is sent.
  auto change =
      edit_resource_body(args.title, args.body, args.body_file, args.state, args.assignees, args.clear_assignees);
  if (!change) return std::unexpected(change.error());
  return run_request(client, api::ApiRequest::make(ApiMethod::Patch, pull_path(*repo, args.number), std::move(*change)),
                     args.json);
}

CliResult<> run_pr_comment(const api::OmbrelApiClient& client, const PrComment& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // The comment goes to the issue conversation path, not under review-comments, so it is a general
  // comment on the pull request.
  return post_body_text(client, issue_comments_path(*repo, args.number), args.body, args.body_file, args.json);
}

CliResult<> run_pr_update_branch(const api::OmbrelApiClient& client, const PrUpdateBranch& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // The update request has no body. An empty style becomes "merge", so style=merge is always in
  // the query.
  api::ApiRequest request = api::ApiRequest::make(ApiMethod::Post, pull_path(*repo, args.number, "/update"), std::nullopt)
                                .with_query("style", args.style.empty() ? std::string("merge") : args.style);
  return run_request(client, std::move(request), args.json);
}

CliResult<> run_pr_request_reviewers(const api::OmbrelApiClient& client, const PrRequestReviewers& args) {
  return send_reviewers(client, ApiMethod::Post, args.repo, args.number, args.reviewers, args.team_reviewers,
                        args.json);
}

CliResult<> run_pr_remove_reviewers(const api::OmbrelApiClient& client, const PrRemoveReviewers& args) {
  return send_reviewers(client, ApiMethod::Delete, args.repo, args.number, args.reviewers, args.team_reviewers,
                        args.json);
}

CliResult<> run_pr_changelog(const api::OmbrelApiClient& client, const PrChangelog& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  api::ApiRequest request = api::ApiRequest::get(pull_path(*repo, args.number, "/changelog"));
  // head_sha is added only when given, while model is sent every time, even when it is empty.
  if (args.head_sha) request = std::move(request).with_query("head_sha", *args.head_sha);
  request = std::move(request).with_query("model", args.model);
  return run_request(client, std::move(request), args.json);
}

CliResult<> run_pr_set_changelog(const api::OmbrelApiClient& client, const PrSetChangelog& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  json row = {{"head_sha", args.head_sha}, {"model", args.model}};
  // file_sha is optional. data is read last, from --data or --data-file, so its errors come after
  // the repository lookup; the row is then sent with PUT.
  if (args.file_sha) row["file_sha"] = *args.file_sha;
  auto data = read_json_arg(args.data, args.data_file, "data");
  if (!data) return std::unexpected(data.error());
  row["data"] = std::move(*data);
  return run_request(client,
                     api::ApiRequest::make(ApiMethod::Put, pull_path(*repo, args.number, "/changelog"), std::move(row)),
                     args.json);
}

CliResult<> run_pr_merge(const api::OmbrelApiClient& client, const PrMerge& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // An empty method becomes "squash". The key is spelled "Do" exactly, next to the delete flag.
  json body = {{"Do", args.method.empty() ? std::string("squash") : args.method},
               {"delete_branch_after_merge", args.delete_branch}};
  return run_request(client, api::ApiRequest::post(pull_path(*repo, args.number, "/merge"), std::move(body)),
                     args.json);
}

CliResult<> run_pr_close(const api::OmbrelApiClient& client, const PrClose& args) {
  // Close and reopen differ only in the state string passed to set_state.
  return set_state(client, args.repo, args.number, "closed", args.json);
}

CliResult<> run_pr_reopen(const api::OmbrelApiClient& client, const PrReopen& args) {
  return set_state(client, args.repo, args.number, "open", args.json);
}

}  // namespace ombrel_cli::ombrel
