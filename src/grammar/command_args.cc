/*
 * Declares the arguments of the about, version, explain, draft and diff commands and reads them
 * back into their records. Each build_* function adds arguments and subcommands to a cli::Command.
 * The matching read_* function takes the same ids out of the resulting cli::ArgMatches through a
 * FieldReader, which keeps the first failure and yields a record only from finish. Subcommands go
 * through two helpers: read_optional_subcommand looks at the matched name and hands m to a reader,
 * and that reader removes the subcommand with read_named_subcommand and decodes the subcommand's
 * own matches. Positional references go through commit_reference_value_parser, so they arrive as
 * CommitReference values.
 */
#include "grammar/command_args.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "grammar/platform/field_reader.h"

namespace ombrel_cli {
namespace {

using cli::Arg;
using cli::Command;
using cli::ValueParser;

// Used by the global --json flags that version and draft declare themselves; about, explain and
// diff get --json from JsonOutput::augment_args instead.
constexpr const char* kJsonHelp = "Print raw JSON suitable for agents and scripts";

// Help for the explain positionals; the diff text below differs only in its first word, so a
// change to the accepted forms belongs in both.
constexpr const char* kExplainReferencesHelp =
    "Reference(s) to explain. Accepts at most two refs. Each ref can be a git ref, a PR number, or a PR URL. "
    "Supports one dotted range (main..feature, main...feature), two plain refs (main feature), or main..- "
    "(range + working tree)";
constexpr const char* kDiffReferencesHelp =
    "Reference(s) to diff. Accepts at most two refs. Each ref can be a git ref, a PR number, or a PR URL. "
    "Supports one dotted range (main..feature, main...feature), two plain refs (main feature), or main..- "
    "(range + working tree)";

// The flags named here are declared in build_draft, where -f and -y each require -c.
constexpr const char* kDraftBranchLongAbout =
    "Generate a Git branch name from the current diff using the configured AI provider.\n\n"
    "The default naming pattern is <type>/<kebab-style-slug>. Add `--context` to supply intent or request a "
    "different naming convention. Pass `-c/--create` to create the branch after confirmation, `-y/--yes` to skip "
    "confirmation, and `-f/--force` to replace a conflicting local branch.";

// The themes of the diff viewer, names first; the case of ASCII letters is
// ignored and the value is kept as typed.
cli::ValueParser theme_value_parser() {
  // Each entry is a canonical name followed by its aliases. The canonical names, in this order,
  // form the possible values list of an InvalidValue error, as Diff.Rejections checks. An accepted
  // value is stored as typed, so "One_Dark" stays "One_Dark" rather than becoming "one-dark".
  return ValueParser::words(
      {
          {"default-dark", {"dark", "default_dark"}},
          {"default-light", {"light", "default_light"}},
          {"catppuccin-mocha", {"mocha", "catppuccin_mocha"}},
          {"catppuccin-latte", {"latte", "catppuccin_latte"}},
          {"dracula"},
          {"nord"},
          {"gruvbox-dark", {"gruvbox_dark"}},
          {"gruvbox-light", {"gruvbox_light"}},
          {"one-dark", {"onedark", "one_dark"}},
          {"solarized-dark", {"solarized_dark"}},
          {"solarized-light", {"solarized_light"}},
      },
      /*ascii_case_insensitive=*/true);
}

Arg references_arg(const char* help) {
  // Zero to two values, so a third positional is rejected as an unknown argument. Each value is
  // parsed into a CommitReference at match time, so an empty string fails there with "empty
  // reference string" before any reader runs.
  return Arg::positional("references").value_name("REF").num_args(0, 2).help(help).value_parser(
      commit_reference_value_parser());
}

// Reads the subcommand of `m` by name into a variant, failing as readers of
// required subcommands do.
template <class Variant, class ReadFn>
std::expected<Variant, cli::Error> read_named_subcommand(cli::ArgMatches& m, ReadFn read) {
  // Takes the match out of m; when there is none, the result is the missing-subcommand error that
  // the SubcommandReaders test checks by message.
  auto sub = m.remove_subcommand();
  if (!sub) return std::unexpected(cli::missing_subcommand_error());
  auto [name, matches] = std::move(*sub);
  // read returns nullopt for a name it does not know, and that becomes the unrecognized error
  // carrying the name, e.g. "the subcommand 'nope' wasn't recognized". Otherwise read's own
  // result, success or failure, is passed through.
  std::optional<std::expected<Variant, cli::Error>> result = read(name, matches);
  if (!result) return std::unexpected(cli::unrecognized_subcommand_error(name));
  return std::move(*result);
}

// An optional subcommand: read with `read` when one of `names` was matched,
// none otherwise.
template <class T>
std::expected<std::optional<T>, cli::Error> read_optional_subcommand(
    cli::ArgMatches& m, std::initializer_list<std::string_view> names,
    std::expected<T, cli::Error> (*read)(cli::ArgMatches&)) {
  // Only peeks, leaving the match in m for read, which removes it. A subcommand whose name is not
  // in names is treated like no subcommand at all: an empty optional, not an error.
  const cli::SubcommandMatch* sub = m.subcommand();
  if (sub == nullptr || std::find(names.begin(), names.end(), sub->name) == names.end()) {
    return std::optional<T>();
  }
  auto value = read(m);
  // The reader's error is forwarded unchanged, so the caller's FieldReader records that error
  // rather than a new one.
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace

cli::ValueParser commit_reference_value_parser() {
  // Runs once per positional value. A refusal carries to_string's text, which surfaces as a
  // ValueValidation error, and a success is wrapped in AnyValue so that r.list can take it back as
  // a CommitReference.
  return ValueParser::custom([](const std::string& text) -> std::expected<cli::AnyValue, std::string> {
    auto parsed = commit_reference::parse_commit_reference(text);
    if (!parsed) return std::unexpected(commit_reference::to_string(parsed.error()));
    return cli::AnyValue::of(std::move(*parsed));
  });
}

// augment_args takes the command by value and returns it, so the result has to be assigned back
// into cmd; it supplies the --json that read_about reads into output.json.
void build_about(Command& cmd) { cmd = ombrel::cli::JsonOutput::augment_args(std::move(cmd)); }

std::expected<commands::About, cli::Error> read_about(cli::ArgMatches& m) {
  FieldReader r(m);
  commands::About v;
  r.json(v.output.json);
  return r.finish<commands::About>(std::move(v));
}

void build_version(Command& cmd) {
  // --json is global, so `version --json update` and `version update --json` give the same record.
  // --yes exists only on update, so `version --yes update` is an unknown argument.
  cmd.subcommand(Command("check").about("Check the package registry for a newer Ombrel CLI release"))
      .subcommand(Command("update")
                      .about("Update Ombrel CLI to the latest release")
                      .arg(Arg::flag("yes").long_name("yes").short_name('y').help(
                          "Update without asking for confirmation")))
      .arg(Arg::flag("json").long_name("json").global(true).help(kJsonHelp));
}

std::expected<VersionCommand, cli::Error> read_version_command(cli::ArgMatches& m) {
  return read_named_subcommand<VersionCommand>(
      m, [](const std::string& name, cli::ArgMatches& sub) -> std::optional<std::expected<VersionCommand, cli::Error>> {
        // check has no fields, so its matches are never read.
        if (name == "check") return VersionCommand(VersionCheck{});
        if (name != "update") return std::nullopt;
        FieldReader r(sub);
        VersionUpdate v;
        // Reads from the update subcommand's own matches, not the parent's.
        r.flag(v.yes, "yes");
        return r.finish<VersionCommand>(v);
      });
}

std::expected<commands::Version, cli::Error> read_version(cli::ArgMatches& m) {
  FieldReader r(m);
  commands::Version v;
  // The subcommand is read before the json flag. With no subcommand, command stays empty, but json
  // must still be present in the matches.
  r.nested(read_optional_subcommand(m, {"check", "update"}, read_version_command), v.command);
  r.flag(v.json, "json");
  return r.finish<commands::Version>(std::move(v));
}

void build_explain(Command& cmd) {
  // The conflict is declared on both arguments, so a ref together with --list fails with
  // ArgumentConflict in either order.
  cmd.arg(references_arg(kExplainReferencesHelp).conflicts_with("list"))
      .arg(Arg::flag("staged").long_name("staged").help("Use staged diff only (when showing uncommitted changes)"))
      .arg(Arg::option("query").long_name("query").short_name('q').help("Ask a question instead of summary"))
      .arg(Arg::flag("list").long_name("list").conflicts_with("references").help(
          "Select a commit with the built-in fuzzy picker"))
      .arg(Arg::option("origin").long_name("origin").help(
          "Origin repository in owner/repo format when resolving PR refs (default: origin git remote)"));
  // Reassigned for the same reason as in build_about: augment_args returns the extended command.
  cmd = ombrel::cli::JsonOutput::augment_args(std::move(cmd));
}

std::expected<commands::Explain, cli::Error> read_explain(cli::ArgMatches& m) {
  FieldReader r(m);
  commands::Explain v;
  // list and optional accept an absent id (no references, no --query), while flag needs its id in
  // the matches; with empty matches the first failure is therefore staged.
  r.list(v.references, "references");
  r.flag(v.staged, "staged");
  r.optional(v.query, "query");
  r.flag(v.list, "list");
  r.optional(v.origin, "origin");
  r.json(v.output.json);
  return r.finish<commands::Explain>(std::move(v));
}

void build_draft(Command& cmd) {
  // -f is declared on branch only but requires create, which is global on the parent. So `draft
  // branch -c -f` parses, `draft branch -f` lacks --create, and `draft --force branch` is an
  // unknown argument.
  cmd.subcommand(Command("branch")
                     .about("Generate a branch name from the current diff")
                     .long_about(kDraftBranchLongAbout)
                     .arg(Arg::flag("force").long_name("force").short_name('f').requires_arg("create").help(
                         "Delete a conflicting local branch before creating the generated branch")))
      .arg(Arg::option("context").long_name("context").global(true).help("Add context to communicate intent"))
      .arg(Arg::flag("create")
               .long_name("create")
               .short_name('c')
               .global(true)
               .conflicts_with("json")
               .help("Create the drafted commit or branch after confirmation"))
      .arg(Arg::flag("yes")
               .long_name("yes")
               .short_name('y')
               .global(true)
               .requires_arg("create")
               .help("Skip the creation confirmation prompt"))
      .arg(Arg::flag("json").long_name("json").global(true).help(kJsonHelp));
}

std::expected<DraftSubcommand, cli::Error> read_draft_subcommand(cli::ArgMatches& m) {
  return read_named_subcommand<DraftSubcommand>(
      m, [](const std::string& name, cli::ArgMatches& sub) -> std::optional<std::expected<DraftSubcommand, cli::Error>> {
        // branch is the only name; any other becomes the unrecognized-subcommand error.
        if (name != "branch") return std::nullopt;
        FieldReader r(sub);
        DraftBranch v;
        r.flag(v.force, "force");
        return r.finish<DraftSubcommand>(v);
      });
}

std::expected<commands::Draft, cli::Error> read_draft(cli::ArgMatches& m) {
  FieldReader r(m);
  commands::Draft v;
  r.nested(read_optional_subcommand(m, {"branch"}, read_draft_subcommand), v.command);
  r.optional(v.context, "context");
  r.flag(v.create, "create");
  r.flag(v.yes, "yes");
  r.flag(v.json, "json");
  return r.finish<commands::Draft>(std::move(v));
}

void build_diff(Command& cmd) {
  cmd.arg(references_arg(kDiffReferencesHelp))
      .arg(Arg::option("pr").long_name("pr").help("View a Ombrel pull request (number or URL)"))
      .arg(Arg::flag("detect_pr").long_name("detect-pr").conflicts_with("pr").help(
          "Detect the PR associated with the current branch and view it"))
      .arg(Arg::list_option("file").long_name("file").short_name('f').help("Filter to specific files"))
      .arg(Arg::flag("watch").long_name("watch").short_name('w').help("Watch for file changes and auto-reload"))
      .arg(Arg::option("theme").long_name("theme").short_name('t').help("Color theme").value_parser(
          theme_value_parser()))
      .arg(Arg::flag("stacked").long_name("stacked").help(
          "Show commits stacked (commit-by-commit navigation with ctrl+l/h)"))
      .arg(Arg::option("focus").long_name("focus").help("Initially focus on this file path"))
      .arg(Arg::option("origin").long_name("origin").help(
          "Origin repository in owner/repo format (default: origin git remote)"))
      .arg(Arg::flag("wrap").long_name("wrap").help("Soft-wrap long diff lines instead of scrolling horizontally"));
  cmd = ombrel::cli::JsonOutput::augment_args(std::move(cmd));
}

std::expected<commands::Diff, cli::Error> read_diff(cli::ArgMatches& m) {
  FieldReader r(m);
  commands::Diff v;
  r.list(v.references, "references");
  r.optional(v.pr, "pr");
  r.flag(v.detect_pr, "detect_pr");
  // file is removed straight from m with remove_many rather than through r, so this guard skips
  // that step once an earlier field has failed. r.nested then records either the paths or the
  // failure.
  if (!r.failed()) {
    auto file = m.remove_many<std::string>("file");
    r.nested(std::move(file), v.file);
  }
  r.flag(v.watch, "watch");
  // Holds the text as typed; the value parser has already checked it against the names and
  // aliases.
  r.optional(v.theme, "theme");
  r.flag(v.stacked, "stacked");
  r.optional(v.focus, "focus");
  r.optional(v.origin, "origin");
  r.flag(v.wrap, "wrap");
  r.json(v.output.json);
  return r.finish<commands::Diff>(std::move(v));
}

}  // namespace ombrel_cli
