/*
 * Defines the `repo` command group. Each subcommand has a builder that declares its arguments on a
 * `cli::Command` and a reader that turns the resulting matches into one `RepoCommand` alternative
 * through `FieldReader`; the two must agree on argument ids. The `kRepo` table binds names, help
 * text, builders and readers; `build_repo` registers the table and requires a subcommand, and
 * `read_repo` dispatches to the matched reader. `clone` reuses the `CloneArgs` set, and the
 * top-level `build_clone` and `read_clone` wrap that same set, so both spellings produce equal
 * records.
 */
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace repo_grammar {
namespace {

using Result = std::expected<RepoCommand, cli::Error>;

// The optional OWNER/NAME positional most repo subcommands take instead of
// -R/--repo.
cli::Arg repo_positional() { return cli::Arg::positional("repo"); }

// `list` takes no repository: only the pagination set and `--json`.
void build_list(cli::Command& cmd) {
  build_pagination_args(cmd);
  build_json(cmd);
}

Result read_list(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoList v;
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

// view, fork, activity-summary and delete: [REPO] and --json.
void build_repo_positional_json(cli::Command& cmd) {
  // One optional positional; a second one, as in `view a/b c/d`, is rejected as an unknown
  // argument.
  cmd.arg(repo_positional());
  build_json(cmd);
}

template <class T>
Result read_repo_positional_json(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  // An omitted REPO leaves `v.repo` as an empty optional.
  r.optional(v.repo, "repo");
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

void build_create(cli::Command& cmd) {
  // Running `create` with no name fails with `MissingRequiredArgument`.
  cmd.arg(text_positional("name"));
  cmd.arg(text_option("owner", "owner"));
  cmd.arg(text_option("description", "description"));
  cmd.arg(plain_flag("private", "private"));
  // Declaring the conflict on `public` alone is enough for the parser to reject `--private
  // --public` with `ArgumentConflict`.
  cmd.arg(plain_flag("public", "public").conflicts_with("private"));
  cmd.arg(plain_flag("auto_init", "auto-init"));
  cmd.arg(text_option("default_branch", "default-branch"));
  build_json(cmd);
}

Result read_create(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoCreate v;
  r.required(v.name, "name");
  r.optional(v.owner, "owner");
  r.optional(v.description, "description");
  // Each flag is read separately, so giving neither leaves both `private_` and `public_` false.
  r.flag(v.private_, "private");
  r.flag(v.public_, "public");
  r.flag(v.auto_init, "auto_init");
  r.optional(v.default_branch, "default_branch");
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

// `--json` needs no separate read here, because `clone_args` reads it as part of the set.
Result read_clone(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoClone v;
  r.clone_args(v.args);
  return r.finish<RepoCommand>(std::move(v));
}

void build_branches(cli::Command& cmd) {
  cmd.arg(repo_positional());
  cmd.arg(text_option("query", "query")
              .value_name("PREFIX")
              .help("Case-sensitive branch-name prefix to search for"));
  // The stated maximum is the server's to enforce.
  cmd.arg(repeated_option("exact_names", "exact-name")
              .value_name("NAME")
              .help("Exact branch name to resolve (repeatable, maximum 128)"));
  build_pagination_args(cmd);
  build_json(cmd);
}

Result read_branches(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoBranches v;
  r.optional(v.repo, "repo");
  r.optional(v.query, "query");
  // Repeated values keep their command-line order; no count limit is applied, so 200 names parse.
  r.list(v.exact_names, "exact_names");
  r.pagination(v.pagination);
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

void build_release_tag_range_default(cli::Command& cmd) {
  cmd.arg(repo_positional());
  cmd.arg(text_option("tag_name", "tag-name")
              .help("Candidate release tag. Omit it to use the newest existing tag"));
  build_json(cmd);
}

Result read_release_tag_range_default(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoReleaseTagRangeDefault v;
  r.optional(v.repo, "repo");
  r.optional(v.tag_name, "tag_name");
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

void build_edit(cli::Command& cmd) {
  cmd.arg(repo_positional());
  cmd.arg(text_option("description", "description"));
  // The choice parser maps exactly `true` and `false` to a bool; any other word, such as `no`,
  // fails with `InvalidValue`, and an absent option leaves `private_` empty, so visibility stays
  // untouched.
  cmd.arg(text_option("private", "private")
              .value_parser(cli::ValueParser::choice<bool>({{"true", true}, {"false", false}})));
  cmd.arg(text_option("default_branch", "default-branch"));
  build_json(cmd);
}

Result read_edit(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoEdit v;
  r.optional(v.repo, "repo");
  r.optional(v.description, "description");
  r.optional(v.private_, "private");
  r.optional(v.default_branch, "default_branch");
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

// `context` reads the `-R/--repo` option through `r.repo`, not the positional that the other
// subcommands use.
Result read_context(cli::ArgMatches& m) {
  FieldReader r(m);
  RepoContext v;
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<RepoCommand>(std::move(v));
}

constexpr SubcommandSpec<RepoCommand> kRepo[] = {
    {"list", "List repositories visible to the active account", build_list, read_list, "List"},
    {"view", "Show repository metadata for OWNER/NAME or the current repo",
     build_repo_positional_json, read_repo_positional_json<RepoView>, "View"},
    {"create", "Create a new repository for a user or organization", build_create, read_create,
     "Create"},
    // Only the CloneArgs group, like the top-level `clone`.
    {"clone", "Clone a Ombrel repository using system Git", build_clone_args, read_clone},
    {"fork", "Fork a repository into the active account", build_repo_positional_json,
     read_repo_positional_json<RepoFork>, "Fork"},
    {"branches", "List branches for a repository", build_branches, read_branches, "Branches"},
    {"activity-summary", "Show recent pull requests and issues using one repository activity read",
     build_repo_positional_json, read_repo_positional_json<RepoActivitySummary>, "ActivitySummary"},
    {"release-tag-range-default", "Resolve the previous tag used for automatic release notes",
     build_release_tag_range_default, read_release_tag_range_default, "ReleaseTagRangeDefault"},
    {"edit", "Edit repository settings such as description, visibility, or default branch",
     build_edit, read_edit, "Edit"},
    {"delete", "Delete a repository", build_repo_positional_json,
     read_repo_positional_json<RepoDelete>, "Delete"},
    {"context", "Print the current repo, branch, current PR, viewer, and recent CI context",
     build_repo_json, read_context, "Context"},
};

}  // namespace
}  // namespace repo_grammar

// With a required subcommand, a bare `repo` yields `DisplayHelpOnMissingArgumentOrSubcommand`.
void build_repo(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<RepoCommand>(cmd, repo_grammar::kRepo);
}

std::expected<RepoCommand, cli::Error> read_repo(cli::ArgMatches& m) {
  return read_subcommands<RepoCommand>(m, repo_grammar::kRepo);
}

// The top-level `clone` uses the same set as `repo clone`, so both parse a command line into
// identical `CloneArgs`.
void build_clone(cli::Command& cmd) { build_clone_args(cmd); }

std::expected<CloneArgs, cli::Error> read_clone(cli::ArgMatches& m) { return read_clone_args(m); }

}  // namespace ombrel_cli
