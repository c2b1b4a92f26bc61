/*
 * Defines the `issue` group. Each subcommand has a builder that adds its arguments to a
 * cli::Command and a reader that turns the parsed matches into one IssueCommand alternative
 * through FieldReader. kIssue ties the name, help text, builder and reader together, and
 * build_issue and read_issue both walk it. view, edit and comment use the shared item builders
 * with templated readers. reopen and timeline use the NUMBER, -R/--repo, --json shape.
 */
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/item_grammar.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace issue_grammar {
namespace {

using Result = std::expected<IssueCommand, cli::Error>;

void build_list(cli::Command& cmd) {
  build_repo_arg(cmd);
  // The default "open" makes state present on every parse, which is why read_list can take it with
  // required(). Matching is case-exact, so `--state ALL` is rejected with InvalidValue.
  cmd.arg(word_option("state", "state", {"open", "closed", "all"})
              .default_value("open")
              .help("Filter by issue state"));
  // The id is "labels" but the option is spelled --label. Each occurrence adds one label, kept in
  // order.
  cmd.arg(repeated_option("labels", "label"));
  build_pagination_args(cmd);
  build_json(cmd);
}

Result read_list(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueList v;
  r.repo(v.repo);
  // This succeeds even without --state, because the default fills it in, e.g. a bare `issue list`
  // gives state "open".
  r.required(v.state, "state");
  r.list(v.labels, "labels");
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

// The item builder is shared, and only this help text is issue-specific. Its state list allows
// open and closed, so `--state all` is rejected.
void build_edit(cli::Command& cmd) { build_item_edit(cmd, "Set the issue state"); }

void build_create(cli::Command& cmd) {
  build_repo_arg(cmd);
  // --title is the only required option of create, so `issue create` alone gives
  // MissingRequiredArgument.
  cmd.arg(text_option("title", "title").required(true));
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  cmd.arg(repeated_option("labels", "label"));
  cmd.arg(repeated_option("assignees", "assignee"));
  build_json(cmd);
}

Result read_create(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueCreate v;
  r.repo(v.repo);
  r.required(v.title, "title");
  r.optional(v.body, "body");
  // body and body_file are read independently, and either, both or neither may be present.
  r.optional(v.body_file, "body_file");
  r.list(v.labels, "labels");
  r.list(v.assignees, "assignees");
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

void build_comments(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  build_pagination_args(cmd);
  build_json(cmd);
}

Result read_comments(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueComments v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

void build_delete_comment(cli::Command& cmd) {
  // Only the comment id is taken, and no issue number, matching IssueDeleteComment.
  cmd.arg(u64_positional("comment_id"));
  build_repo_arg(cmd);
  build_json(cmd);
}

Result read_delete_comment(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueDeleteComment v;
  r.required(v.comment_id, "comment_id");
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

void build_reaction(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // An optional unsigned 64-bit value. When absent, comment_id stays empty.
  cmd.arg(text_option("comment_id", "comment-id").value_parser(cli::ValueParser::u64()));
  // The minus-one reaction is the value "-1", so the value may start with '-'.
  cmd.arg(word_option("content", "content",
                      {"+1", "-1", "laugh", "confused", "heart", "hooray", "rocket", "eyes"})
              .required(true)
              .allow_hyphen_values(true)
              .help("Reaction to add or remove"));
  cmd.arg(plain_flag("remove", "remove"));
  build_json(cmd);
}

Result read_reaction(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueReaction v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.optional(v.comment_id, "comment_id");
  // content is required, so `reaction 3` alone is rejected. "-2" is taken as a value because
  // hyphen values are allowed, then fails the word list with InvalidValue.
  r.required(v.content, "content");
  r.flag(v.remove, "remove");
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

void build_label(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // add, remove and set are each repeatable and may all be empty. `label 3` alone gives
  // IssueLabel{.number = 3}.
  cmd.arg(repeated_option("add", "add"));
  cmd.arg(repeated_option("remove", "remove"));
  cmd.arg(repeated_option("set", "set"));
  build_json(cmd);
}

Result read_label(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueLabel v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.list(v.add, "add");
  r.list(v.remove, "remove");
  r.list(v.set, "set");
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

void build_close(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // The default "completed" makes reason present on every parse, so read_close takes it with
  // required(). Any word outside the list, such as "duplicate", is rejected with InvalidValue.
  cmd.arg(word_option("reason", "reason", {"completed", "not_planned"})
              .default_value("completed")
              .help("Compatibility hint; the current public API records only the closed state"));
  build_json(cmd);
}

Result read_close(cli::ArgMatches& m) {
  FieldReader r(m);
  IssueClose v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.required(v.reason, "reason");
  r.json(v.json);
  return r.finish<IssueCommand>(std::move(v));
}

// Each entry carries the subcommand name, its help text, its builder and its reader. The table
// order is the order the group declares its subcommands in.
constexpr SubcommandSpec<IssueCommand> kIssue[] = {
    {"list", "List issues for a repository", build_list, read_list, "List"},
    {"view", "Show issue details", build_item_view, read_item_view<IssueCommand, IssueView>,
     "View"},
    {"create", "Create an issue", build_create, read_create, "Create"},
    {"edit", "Edit issue title, body, state, or assignees", build_edit,
     read_item_edit<IssueCommand, IssueEdit>, "Edit"},
    {"comment", "Add a comment to an issue", build_item_comment,
     read_item_comment<IssueCommand, IssueComment>, "Comment"},
    {"comments", "List comments on an issue", build_comments, read_comments, "Comments"},
    {"delete-comment", "Delete an issue comment by id", build_delete_comment, read_delete_comment,
     "DeleteComment"},
    {"reaction", "Add or remove a reaction on an issue body or issue comment", build_reaction,
     read_reaction, "Reaction"},
    {"label", "Add, remove, or replace issue labels", build_label, read_label, "Label"},
    {"close", "Close an issue", build_close, read_close, "Close"},
    {"reopen", "Reopen a closed issue", build_number_repo_json,
     read_number_repo_json<IssueCommand, IssueReopen>, "Reopen"},
    {"timeline", "Show issue timeline events", build_number_repo_json,
     read_number_repo_json<IssueCommand, IssueTimeline>, "Timeline"},
};

}  // namespace
}  // namespace issue_grammar

// build_issue and read_issue share kIssue, so every declared subcommand also has a reader.
void build_issue(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<IssueCommand>(cmd, issue_grammar::kIssue);
}

std::expected<IssueCommand, cli::Error> read_issue(cli::ArgMatches& m) {
  return read_subcommands<IssueCommand>(m, issue_grammar::kIssue);
}

}  // namespace ombrel_cli
