// Subcommands that pull requests and issues declare alike (`view`, `edit`,
// `comment`): one builder and one reader each, the reader generic over the
// record so `pr` and `issue` keep their own record types.
#pragma once

#include <string>

#include "cli/command.h"
#include "grammar/platform/field_reader.h"

namespace ombrel_cli {

// NUMBER, -R/--repo, --comments, --json.
void build_item_view(cli::Command& cmd);
// NUMBER, -R/--repo, --title, --body, --body-file, --state open|closed (with
// `state_help`), --assignee..., --clear-assignees, --json.
void build_item_edit(cli::Command& cmd, std::string state_help);
// NUMBER, -R/--repo, --body, --body-file, --json.
void build_item_comment(cli::Command& cmd);

template <class Out, class T>
std::expected<Out, cli::Error> read_item_view(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.flag(v.comments, "comments");
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

template <class Out, class T>
std::expected<Out, cli::Error> read_item_edit(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.optional(v.title, "title");
  r.optional(v.body, "body");
  r.optional(v.body_file, "body_file");
  r.optional(v.state, "state");
  r.list(v.assignees, "assignees");
  r.flag(v.clear_assignees, "clear_assignees");
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

template <class Out, class T>
std::expected<Out, cli::Error> read_item_comment(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.optional(v.body, "body");
  r.optional(v.body_file, "body_file");
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

}  // namespace ombrel_cli
