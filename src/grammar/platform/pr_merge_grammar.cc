// `pr changelog` to `pr reopen`.
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/pr_subcommands.h"

namespace ombrel_cli {
namespace pr_merge_grammar {
namespace {

using Result = std::expected<PrCommand, cli::Error>;

// The builder and reader of each subcommand must use the same argument ids, in underscore form:
// the builder declares `head_sha` with the long name `head-sha`, and the reader asks for
// `head_sha`.
void build_changelog(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  cmd.arg(text_option("head_sha", "head-sha"));
  cmd.arg(text_option("model", "model").required(true));
  build_json(cmd);
}

Result read_changelog(cli::ArgMatches& m) {
  FieldReader r(m);
  PrChangelog v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.optional(v.head_sha, "head_sha");
  r.required(v.model, "model");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

void build_set_changelog(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // Unlike `changelog`, where `--head-sha` only narrows the rows, `set-changelog` marks it
  // required, so the parser rejects a command line without it.
  cmd.arg(text_option("head_sha", "head-sha").required(true));
  cmd.arg(text_option("file_sha", "file-sha"));
  cmd.arg(text_option("model", "model").required(true));
  // The grammar requires neither `--data` nor `--data-file` and declares no conflict between them,
  // so `PrSetChangelog` may receive one, both or neither.
  cmd.arg(text_option("data", "data"));
  cmd.arg(text_option("data_file", "data-file"));
  build_json(cmd);
}

Result read_set_changelog(cli::ArgMatches& m) {
  FieldReader r(m);
  PrSetChangelog v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.required(v.head_sha, "head_sha");
  r.optional(v.file_sha, "file_sha");
  r.required(v.model, "model");
  r.optional(v.data, "data");
  r.optional(v.data_file, "data_file");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

void build_merge(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_repo_arg(cmd);
  // The default is not the first word of the list.
  cmd.arg(word_option(
              "method", "method",
              {"merge", "rebase", "rebase-merge", "squash", "fast-forward-only", "manually-merged"})
              .default_value("squash")
              .help("Pull request merge strategy"));
  // Plain flag: `delete_branch` is false unless `--delete-branch` appears.
  cmd.arg(plain_flag("delete_branch", "delete-branch"));
  build_json(cmd);
}

Result read_merge(cli::ArgMatches& m) {
  FieldReader r(m);
  PrMerge v;
  r.required(v.number, "number");
  r.repo(v.repo);
  // A required read still succeeds when `--method` is omitted, because `default_value("squash")`
  // always gives the argument a value.
  r.required(v.method, "method");
  r.flag(v.delete_branch, "delete_branch");
  r.json(v.json);
  return r.finish<PrCommand>(std::move(v));
}

// Each row pairs a subcommand name and help text with its builder and reader; `status`, `close`
// and `reopen` share `build_number_repo_json` and differ only in the type that
// `read_number_repo_json` fills.
constexpr SubcommandSpec<PrCommand> kMerge[] = {
    {"changelog", "Show cached pull request changelog rows", build_changelog, read_changelog,
     "Changelog"},
    {"set-changelog", "Create or update one cached pull request changelog row", build_set_changelog,
     read_set_changelog, "SetChangelog"},
    {"status", "Show mergeability and check status for a pull request", build_number_repo_json,
     read_number_repo_json<PrCommand, PrStatus>, "Status"},
    {"merge", "Merge a pull request", build_merge, read_merge, "Merge"},
    {"close", "Close a pull request", build_number_repo_json,
     read_number_repo_json<PrCommand, PrClose>, "Close"},
    {"reopen", "Reopen a closed pull request", build_number_repo_json,
     read_number_repo_json<PrCommand, PrReopen>, "Reopen"},
};

}  // namespace
}  // namespace pr_merge_grammar

std::span<const SubcommandSpec<PrCommand>> pr_merge_subcommands() { return pr_merge_grammar::kMerge; }

}  // namespace ombrel_cli
