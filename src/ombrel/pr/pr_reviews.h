// Reviews and review comments of one pull request: `pr review`,
// `dismiss-review`, `review-comments` (with `resolve` and `unresolve`),
// `reply-review-comment` and `delete-review-comment`. Each validates its
// arguments, sends one request and prints the answer.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/pr_command.h"
#include "ombrel/api/client.h"

namespace ombrel_cli::ombrel {

// The body of `pr review`, with every argument error found in this order
// before anything is sent (InvalidArguments unless said otherwise):
//   "choose exactly one of --approve, --request-changes, or --comment"
//   "--body-file and --comments-file cannot both read from stdin"
//   the body refusals and read errors of optional_body
//   "--commit-id cannot be empty" (blank after trimming)
//   the errors of review_comments_body
//   "--commit-id is required when submitting inline comments"
// {"body": text or null, "event": ..., "commit_id" (trimmed, when given),
//  "comments" (when given)}.
CliResult<nlohmann::json> review_body(const PrReview& args);

// POST {prefix}/pulls/{n}/reviews with review_body; the repository is
// resolved only after the body is complete.
CliResult<> run_pr_review(const api::OmbrelApiClient& client, const PrReview& args);

// POST .../reviews/{id}/dismiss with {"message": text or null, "priors"}.
CliResult<> run_pr_dismiss_review(const api::OmbrelApiClient& client, const PrDismissReview& args);

// GET .../review-comments, or POST .../review-comments/{id}/resolution with
// {"resolved": true} (resolve) or false (unresolve).
CliResult<> run_pr_review_comments(const api::OmbrelApiClient& client, const PrReviewComments& args);

// POST .../review-comments/{id}/reply with {"body": text}; the repository is
// resolved before the body is read.
CliResult<> run_pr_reply_review_comment(const api::OmbrelApiClient& client, const PrReplyReviewComment& args);

// DELETE .../review-comments/{id}.
CliResult<> run_pr_delete_review_comment(const api::OmbrelApiClient& client, const PrDeleteReviewComment& args);

}  // namespace ombrel_cli::ombrel
