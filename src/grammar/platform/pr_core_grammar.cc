// `pr list` to `pr update-branch`.
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/item_grammar.h"
#include "grammar/platform/pr_subcommands.h"

namespace ombrel_cli {
namespace pr_core_grammar {
namespace {

using Result = std::expected<PrCommand, cli::Error>;

// state is a word option with "open" as its default, so read_list can read it as required even
// when --state is absent. Words match exactly, so "merged" and "OPEN" are invalid values.
void build_list(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(word_option("state", "state", {"open", "closed", "all"})
              .default_value("open")
              .help("Filter by pull request state"));
  cmd.arg(text_option("author", "author"));
  build_pagination_args(cmd);
  build_json(cmd);
}

// Reads back the ids that build_list declared. pagination fills v.pagination from whatever
// build_pagination_args added, e.g. `--page 2 --cursor c1`.
Result read_list(cli::ArgMatches& m) {
  FieldReader r(m);
  PrList v;
  r.repo(v.repo);
  r.required(v.state, "state");
  r.optional(v.author, "author");
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// Uses the shared item builder; only the help text of --state is specific to pull requests.
void build_edit(cli::Command& cmd) { build_item_edit(cmd, "Set the pull request state"); }

// --title and --base are marked required, so the parser rejects a create that lacks either before
// read_create runs. The repeated options use the plural ids that read_create lists.
void build_create(cli::Command& cmd) {
  build_repo_arg(cmd);
  cmd.arg(text_option("title", "title").required(true));
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  cmd.arg(text_option("base", "base").required(true));
  cmd.arg(text_option("head", "head"));
  cmd.arg(plain_flag("draft", "draft"));
  cmd.arg(repeated_option("labels", "label"));
  cmd.arg(repeated_option("assignees", "assignee"));
  cmd.arg(repeated_option("reviewers", "reviewer"));
  build_json(cmd);
}

Result read_create(cli::ArgMatches& m) {
  FieldReader r(m);
  PrCreate v;
  r.repo(v.repo);
  r.required(v.title, "title");
  r.optional(v.body, "body");
  r.optional(v.body_file, "body_file");
  r.required(v.base, "base");
  r.optional(v.head, "head");
  r.flag(v.draft, "draft");
  r.list(v.labels, "labels");
  r.list(v.assignees, "assignees");
  r.list(v.reviewers, "reviewers");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// NUMBER comes first as a u64 positional. style defaults to "merge", so the record always carries
// one of the two words.
void build_update_branch(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(word_option("style", "style", {"merge", "rebase"})
              .default_value("merge")
              .help("How to update the branch from its base"));
  build_json(cmd);
}

// Same pattern as read_list: the defaulted style is read as required, and "squash" never reaches
// here because the parser rejects it.
Result read_update_branch(cli::ArgMatches& m) {
  FieldReader r(m);
  PrUpdateBranch v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.required(v.style, "style");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// view, edit and comment reuse the item builders and readers instantiated with PrView, PrEdit and
// PrComment. diff, checkout and current use the shared number/repo/json helpers. create also takes
// "new", which the parser accepts but help does not list.
constexpr SubcommandSpec<PrCommand> kCore[] = {
    {"list", "List pull requests for a repository", build_list, read_list, "List"},
    {"view", "Show pull request details", build_item_view, read_item_view<PrCommand, PrView>,
     "View"},
    {"diff", "Show a pull request diff as structured JSON", build_number_repo_json,
     read_number_repo_json<PrCommand, PrDiff>, "Diff"},
    {"current", "Find the pull request associated with the current branch", build_repo_json,
     read_repo_json<PrCommand, PrCurrent>, "Current"},
    {"create", "Create a pull request from the current or specified branch", build_create,
     read_create, "Create", "new"},
    {"edit", "Edit pull request title, body, state, or assignees", build_edit,
     read_item_edit<PrCommand, PrEdit>, "Edit"},
    {"checkout", "Check out the branch for a pull request", build_number_repo_json,
     read_number_repo_json<PrCommand, PrCheckout>, "Checkout"},
    {"comment", "Add a comment to a pull request", build_item_comment,
     read_item_comment<PrCommand, PrComment>, "Comment"},
    {"update-branch", "Update a pull request branch from its base branch", build_update_branch,
     read_update_branch, "UpdateBranch"},
};

}  // namespace
}  // namespace pr_core_grammar

// Gives the rows to pr_grammar.cc, which combines them with the review and merge rows.
std::span<const SubcommandSpec<PrCommand>> pr_core_subcommands() { return pr_core_grammar::kCore; }

}  // namespace ombrel_cli
