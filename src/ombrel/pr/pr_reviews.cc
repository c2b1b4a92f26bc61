/*
 * Builds and sends the review requests of one pull request. review_body checks the flags of `pr
 * review` and assembles its JSON, and run_pr_review sends that body only once it is complete. The
 * other commands resolve the repository first and then send one request under pulls/{n}; the
 * review-comment paths come from review_comment_path. run_request or post_body_text prints each
 * answer.
 */
#include "ombrel/pr/pr_reviews.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/white_space.h"
#include "ombrel/pr/inline_comments.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/shared/request_bodies.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// `rest` goes after the comment id and may be empty. For example, comment 7 with "/reply" gives
// "{prefix}/pulls/{n}/review-comments/7/reply".
std::string review_comment_path(const PrRepo& repo, uint64_t number, uint64_t comment_id, std::string_view rest) {
  return pull_path(repo, number, fmt::format("/review-comments/{}{}", id_segment(comment_id), rest));
}

}  // namespace

CliResult<json> review_body(const PrReview& args) {
  // Adding the three flags as ints counts how many are set. No flag, or two or more, gives a sum
  // other than 1.
  if (int{args.approve} + int{args.request_changes} + int{args.comment} != 1) {
    return std::unexpected(
        OmbrelCliError::invalid_arguments("choose exactly one of --approve, --request-changes, or --comment"));
  }
  // Both flags naming "-" would both read standard input. This is refused before optional_body
  // reads anything, so a refusal leaves stdin unread.
  if (args.body_file == "-" && args.comments_file == "-") {
    return std::unexpected(
        OmbrelCliError::invalid_arguments("--body-file and --comments-file cannot both read from stdin"));
  }
  json body = json::object();
  // Exactly one flag is true here, so the chain falls through to "COMMENT" only when comment was
  // the one chosen.
  body["event"] = args.approve ? "APPROVE" : args.request_changes ? "REQUEST_CHANGES" : "COMMENT";
  auto text = optional_body(args.body, args.body_file);
  if (!text) return std::unexpected(text.error());
  // `*text` is itself an optional. With no body flag it gives JSON null, while an empty --body
  // gives "", as the test expects.
  body["body"] = *text ? json(std::move(**text)) : json(nullptr);
  if (args.commit_id) {
    // The trimmed view is what gets sent, so " abc \t" becomes "abc"; text that is only blanks is
    // refused.
    const std::string_view commit_id = common::trim(*args.commit_id);
    if (commit_id.empty()) return std::unexpected(OmbrelCliError::invalid_arguments("--commit-id cannot be empty"));
    body["commit_id"] = commit_id;
  }
  // Comment errors come before the commit-id check, so an invalid comments file is reported even
  // when --commit-id is also missing.
  auto comments = review_comments_body(args.comments, args.comments_file);
  if (!comments) return std::unexpected(comments.error());
  if (*comments) {
    // commit_id is required only when inline comments are present; a review without them may omit
    // it.
    if (!args.commit_id) {
      return std::unexpected(OmbrelCliError::invalid_arguments("--commit-id is required when submitting inline comments"));
    }
    body["comments"] = std::move(**comments);
  }
  return body;
}

CliResult<> run_pr_review(const api::OmbrelApiClient& client, const PrReview& args) {
  // The body is built and checked before the repository is resolved, so argument errors show even
  // when no repository can be found.
  auto body = review_body(args);
  if (!body) return std::unexpected(body.error());
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  return run_request(client, api::ApiRequest::post(pull_path(*repo, args.number, "/reviews"), std::move(*body)),
                     args.json);
}

CliResult<> run_pr_dismiss_review(const api::OmbrelApiClient& client, const PrDismissReview& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // message becomes null when not given; priors is sent as given.
  json body = {{"message", args.message ? json(*args.message) : json(nullptr)}, {"priors", args.priors}};
  return run_request(
      client,
      api::ApiRequest::post(pull_path(*repo, args.number, fmt::format("/reviews/{}/dismiss", id_segment(args.review_id))),
                            std::move(body)),
      args.json);
}

CliResult<> run_pr_review_comments(const api::OmbrelApiClient& client, const PrReviewComments& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  if (!args.command) {
    return run_request(client, api::ApiRequest::get(pull_path(*repo, args.number, "/review-comments")), args.json);
  }
  // A present command is either resolve or unresolve. If it is not resolve, it is read as
  // unresolve, and "resolved" is then whether resolve was found.
  const auto* resolve = std::get_if<ReviewCommentResolve>(&*args.command);
  const uint64_t comment_id =
      resolve ? resolve->comment_id : std::get<ReviewCommentUnresolve>(*args.command).comment_id;
  return run_request(client,
                     api::ApiRequest::post(review_comment_path(*repo, args.number, comment_id, "/resolution"),
                                           json{{"resolved", resolve != nullptr}}),
                     args.json);
}

CliResult<> run_pr_reply_review_comment(const api::OmbrelApiClient& client, const PrReplyReviewComment& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  return post_body_text(client, review_comment_path(*repo, args.number, args.comment_id, "/reply"), args.body,
                        args.body_file, args.json);
}

CliResult<> run_pr_delete_review_comment(const api::OmbrelApiClient& client, const PrDeleteReviewComment& args) {
  auto repo = resolve_pr_repo(args.repo);
  if (!repo) return std::unexpected(repo.error());
  // The DELETE has no body and an empty rest, so the path ends at the comment id.
  return run_request(
      client, api::ApiRequest::make(ApiMethod::Delete, review_comment_path(*repo, args.number, args.comment_id, ""), std::nullopt),
      args.json);
}

}  // namespace ombrel_cli::ombrel
