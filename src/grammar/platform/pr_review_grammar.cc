// `pr request-reviewers` to `pr delete-review-comment`.
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/pr_subcommands.h"

namespace ombrel_cli {
namespace pr_review_grammar {
namespace {

using Result = std::expected<PrCommand, cli::Error>;

// Nothing marks either repeated option as required here, so the reader fills `reviewers` and
// `team_reviewers` with whatever was given, possibly nothing.
void build_reviewers(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(repeated_option("reviewers", "reviewer"));
  cmd.arg(repeated_option("team_reviewers", "team-reviewer"));
  build_json(cmd);
}

// request-reviewers and remove-reviewers share their fields.
template <class T>
Result read_reviewers(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.list(v.reviewers, "reviewers");
  r.list(v.team_reviewers, "team_reviewers");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

void build_review(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // The three review kinds are independent flags with no declared conflict, so `read_review`
  // copies each one exactly as given.
  cmd.arg(plain_flag("approve", "approve"));
  cmd.arg(plain_flag("request_changes", "request-changes"));
  cmd.arg(plain_flag("comment", "comment"));
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  // The help text states the inline-comment requirement, but the grammar leaves `--commit-id`
  // optional and does not check it.
  cmd.arg(text_option("commit_id", "commit-id")
              .help("Commit SHA the review applies to. Required when submitting inline comments"));
  cmd.arg(
      text_option("comments", "comments")
          .help("JSON array of inline comments with body, path, line, and side (LEFT or RIGHT)"));
  // A lone "-" names standard input; it is an ordinary value to the parser.
  cmd.arg(text_option("comments_file", "comments-file")
              .value_name("PATH")
              .help("Read inline comments JSON from a file, or from stdin with `-`"));
  build_json(cmd);
}

Result read_review(cli::ArgMatches& m) {
  FieldReader r(m);
  PrReview v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.flag(v.approve, "approve");
  r.flag(v.request_changes, "request_changes");
  r.flag(v.comment, "comment");
  r.optional(v.body, "body");
  r.optional(v.body_file, "body_file");
  r.optional(v.commit_id, "commit_id");
  r.optional(v.comments, "comments");
  r.optional(v.comments_file, "comments_file");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

void build_dismiss_review(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  // Positionals bind in declaration order, so `dismiss-review 12 345` yields number 12 and
  // review_id 345.
  cmd.arg(u64_positional("review_id"));
  build_repo_arg(cmd);
  cmd.arg(text_option("message", "message"));
  cmd.arg(plain_flag("priors", "priors"));
  build_json(cmd);
}

Result read_dismiss_review(cli::ArgMatches& m) {
  FieldReader r(m);
  PrDismissReview v;
  r.required(v.number, "number");
  r.required(v.review_id, "review_id");
  r.repo(v.repo);
  r.optional(v.message, "message");
  r.flag(v.priors, "priors");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// `resolve COMMENT_ID` and `unresolve COMMENT_ID`; each declares a group
// named after its variant holding the id.
void build_resolve(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("Resolve").member("comment_id"));
  cmd.arg(u64_positional("comment_id"));
}

void build_unresolve(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("Unresolve").member("comment_id"));
  cmd.arg(u64_positional("comment_id"));
}

// Finishes into `ReviewCommentsCommand`, the nested variant, rather than `PrCommand`, so it can
// serve as a reader in `kCommentState`.
template <class T>
std::expected<ReviewCommentsCommand, cli::Error> read_comment_state(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.comment_id, "comment_id");
  return r.finish<ReviewCommentsCommand>(std::move(v));
}

// Unlike the `PrCommand` tables, these rows carry no trailing name string.
constexpr SubcommandSpec<ReviewCommentsCommand> kCommentState[] = {
    {"resolve", "Mark a review comment conversation as resolved", build_resolve,
     read_comment_state<ReviewCommentResolve>},
    {"unresolve", "Reopen a resolved review comment conversation", build_unresolve,
     read_comment_state<ReviewCommentUnresolve>},
};

void build_review_comments(cli::Command& cmd) {
  // The number comes before any nested subcommand, as in `review-comments 7 resolve 99`.
  cmd.arg(u64_positional("number"));
  // Global, so they may also follow `resolve` or `unresolve`.
  cmd.group(cli::ArgGroup("ReviewCommentsOptions").member("repo").member("json"));
  // This is declared inline rather than through `build_repo_arg`, because the option must be
  // global and must belong to this command's own group.
  cmd.arg(cli::Arg::option("repo").long_name("repo").short_name('R').global(true).help(
      "Repository in OWNER/NAME form. Defaults to the current git origin"));
  cmd.arg(cli::Arg::flag("json").long_name("json").global(true).help(
      "Print raw JSON suitable for agents and scripts"));
  // No `require_subcommand` call here, so a bare `review-comments 7` parses and leaves `v.command`
  // unset.
  build_subcommands<ReviewCommentsCommand>(cmd, kCommentState);
}

Result read_review_comments(cli::ArgMatches& m) {
  FieldReader r(m);
  PrReviewComments v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.json(v.json);
  // Optional: only a matched `resolve` or `unresolve` is read.
  const cli::SubcommandMatch* sub = m.subcommand();
  // Checking `failed()` first skips the nested read once an earlier field has errored; the name
  // check means `read_subcommands` only runs when one of the table's two entries matched.
  if (!r.failed() && sub != nullptr && (sub->name == "resolve" || sub->name == "unresolve")) {
    ReviewCommentsCommand command;
    // `nested` moves either the parsed variant into `command` or its error into the reader, and
    // `finish` then reports that error.
    r.nested(read_subcommands<ReviewCommentsCommand>(m, kCommentState), command);
    // This is the only place `command` is assigned; when no subcommand matched, it keeps its
    // default.
    v.command = std::move(command);
  }
  return r.finish<PrCommand>(std::move(v));
}

void build_reply_review_comment(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  // Both ids are positional: `reply-review-comment 5 88` gives number 5 and comment_id 88.
  cmd.arg(u64_positional("comment_id"));
  build_repo_arg(cmd);
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  build_json(cmd);
}

Result read_reply_review_comment(cli::ArgMatches& m) {
  FieldReader r(m);
  PrReplyReviewComment v;
  r.required(v.number, "number");
  r.required(v.comment_id, "comment_id");
  r.repo(v.repo);
  r.optional(v.body, "body");
  r.optional(v.body_file, "body_file");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

void build_delete_review_comment(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  cmd.arg(u64_positional("comment_id"));
  build_repo_arg(cmd);
  build_json(cmd);
}

Result read_delete_review_comment(cli::ArgMatches& m) {
  FieldReader r(m);
  PrDeleteReviewComment v;
  r.required(v.number, "number");
  r.required(v.comment_id, "comment_id");
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// `request-reviewers` and `remove-reviewers` share one builder and differ only in the type
// `read_reviewers` fills.
constexpr SubcommandSpec<PrCommand> kReview[] = {
    {"request-reviewers", "Request user or team reviewers on a pull request", build_reviewers,
     read_reviewers<PrRequestReviewers>, "RequestReviewers"},
    {"remove-reviewers", "Remove requested user or team reviewers from a pull request",
     build_reviewers, read_reviewers<PrRemoveReviewers>, "RemoveReviewers"},
    {"review", "Submit an approve, request-changes, or comment review", build_review, read_review,
     "Review"},
    {"dismiss-review", "Dismiss an existing pull request review", build_dismiss_review,
     read_dismiss_review, "DismissReview"},
    {"review-comments",
     "List pull request review comments or update a comment conversation's resolution",
     build_review_comments, read_review_comments, "ReviewComments"},
    {"reply-review-comment", "Reply to a pull request review comment", build_reply_review_comment,
     read_reply_review_comment, "ReplyReviewComment"},
    {"delete-review-comment", "Delete a pull request review comment", build_delete_review_comment,
     read_delete_review_comment, "DeleteReviewComment"},
};

}  // namespace
}  // namespace pr_review_grammar

// The span views the static array directly, so its rows stay valid for the whole program.
std::span<const SubcommandSpec<PrCommand>> pr_review_subcommands() { return pr_review_grammar::kReview; }

}  // namespace ombrel_cli
