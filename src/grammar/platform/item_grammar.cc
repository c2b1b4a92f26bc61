/*
 * Declares the view, edit and comment argument lists shared by item groups such as issue. Each one
 * appends NUMBER, then -R/--repo, then its own options, then --json, in that order.
 */
#include "grammar/platform/item_grammar.h"

#include "grammar/platform/grammar_args.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

void build_item_view(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(plain_flag("comments", "comments"));
  build_json(cmd);
}

// state_help is the only per-group text. The state words are fixed to open and closed here.
void build_item_edit(cli::Command& cmd, std::string state_help) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(text_option("title", "title"));
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  // No default is set, so an edit without --state leaves the record's state empty.
  cmd.arg(word_option("state", "state", {"open", "closed"}).help(std::move(state_help)));
  cmd.arg(repeated_option("assignees", "assignee"));
  cmd.arg(plain_flag("clear_assignees", "clear-assignees"));
  build_json(cmd);
}

void build_item_comment(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(text_option("body", "body"));
  cmd.arg(text_option("body_file", "body-file"));
  build_json(cmd);
}

}  // namespace ombrel_cli
