/*
 * Dispatches an `omb pr` command to its subcommand runner. It builds the API client from the
 * environment and configuration once. std::visit with Overloaded then picks the lambda for the
 * alternative the PrCommand holds, and passes the one client by const reference. Each runner's
 * CliResult is returned unchanged.
 */
#include "ombrel/pr/run_pr.h"

#include <variant>

#include "base/overloaded.h"
#include "ombrel/api/client.h"
#include "ombrel/pr/pr_checks.h"
#include "ombrel/pr/pr_queries.h"
#include "ombrel/pr/pr_reviews.h"
#include "ombrel/pr/pr_writes.h"

namespace ombrel_cli::ombrel {

CliResult<> run_pr(const PrCommand& command) {
  // A failure to build the client ends here, before any subcommand runs or any request is sent.
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  const api::OmbrelApiClient& c = *client;
  // Overloaded must have a lambda for every PrCommand alternative, each returning the same
  // CliResult type, or std::visit does not compile. A new subcommand therefore needs an entry
  // here.
  return std::visit(
      Overloaded{
          [&](const PrList& args) { return run_pr_list(c, args); },
          [&](const PrView& args) { return run_pr_view(c, args); },
          [&](const PrDiff& args) { return run_pr_diff(c, args); },
          [&](const PrCurrent& args) { return run_pr_current(c, args); },
          [&](const PrCreate& args) { return run_pr_create(c, args); },
          [&](const PrEdit& args) { return run_pr_edit(c, args); },
          [&](const PrCheckout& args) { return run_pr_checkout(c, args); },
          [&](const PrComment& args) { return run_pr_comment(c, args); },
          [&](const PrUpdateBranch& args) { return run_pr_update_branch(c, args); },
          [&](const PrRequestReviewers& args) { return run_pr_request_reviewers(c, args); },
          [&](const PrRemoveReviewers& args) { return run_pr_remove_reviewers(c, args); },
          [&](const PrReview& args) { return run_pr_review(c, args); },
          [&](const PrDismissReview& args) { return run_pr_dismiss_review(c, args); },
          [&](const PrReviewComments& args) { return run_pr_review_comments(c, args); },
          [&](const PrReplyReviewComment& args) { return run_pr_reply_review_comment(c, args); },
          [&](const PrDeleteReviewComment& args) { return run_pr_delete_review_comment(c, args); },
          [&](const PrChangelog& args) { return run_pr_changelog(c, args); },
          [&](const PrSetChangelog& args) { return run_pr_set_changelog(c, args); },
          [&](const PrStatus& args) { return run_pr_status(c, args); },
          [&](const PrMerge& args) { return run_pr_merge(c, args); },
          [&](const PrClose& args) { return run_pr_close(c, args); },
          [&](const PrReopen& args) { return run_pr_reopen(c, args); },
      },
      command);
}

}  // namespace ombrel_cli::ombrel
