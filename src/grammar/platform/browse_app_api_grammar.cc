// `browse`, `app` and `api`.
#include <array>
#include <string>

#include "build_info.h"
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/platform_cli.h"
#include "grammar/platform/subcommand_table.h"

namespace ombrel_cli {
namespace {

// ---- browse ----

using BrowseResult = std::expected<BrowseCommand, cli::Error>;

// Adds -R/--repo and then the browse output switches (-n/--no-open and --json in the tests).
void build_browse_repo(cli::Command& cmd) {
  build_repo_arg(cmd);
  build_browse_output(cmd);
}

BrowseResult read_browse_repo(cli::ArgMatches& m) {
  FieldReader r(m);
  BrowseRepo v;
  r.repo(v.repo);
  r.browse_output(v.output);
  return r.finish<BrowseCommand>(std::move(v));
}

// Declares NUMBER as a u64 positional before reusing the repo builder, so pr and issue accept
// everything repo does plus the number. "twelve" fails with ValueValidation.
void build_browse_number(cli::Command& cmd) {
  cmd.arg(u64_positional("number"));
  build_browse_repo(cmd);
}

// pr and issue: NUMBER, -R/--repo, then the browse output switches.
template <class T>
BrowseResult read_browse_number(cli::ArgMatches& m) {
  // T is BrowsePr or BrowseIssue. number is required, so `browse pr` alone is
  // MissingRequiredArgument.
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.browse_output(v.output);
  return r.finish<BrowseCommand>(std::move(v));
}

constexpr SubcommandSpec<BrowseCommand> kBrowse[] = {
    {"repo", "Print the web URL for a repository", build_browse_repo, read_browse_repo},
    {"pr", "Print the web URL for a pull request", build_browse_number,
     read_browse_number<BrowsePr>},
    {"issue", "Print the web URL for an issue", build_browse_number,
     read_browse_number<BrowseIssue>},
};

// ---- app ----

std::string app_open_long_about() {
  // Wraps the first literal in std::string so that + can append kDefaultWebUrl, which makes the
  // last example use the build's default web URL.
  return std::string(
             "Show a tab of the panel beside this session in the Ombrel app.\n"
             "\n"
             "When you are looking at this session the tab shows at once; otherwise it shows the "
             "next time you open the session. The app never pulls you away from what you are "
             "reading.\n"
             "\n"
             "Examples:\n"
             "  omb app open changes\n"
             "  omb app open --pr 12\n"
             "  omb app open --pr ") +
         kDefaultWebUrl + "/owner/repo/pulls/12";
}

void build_open(cli::Command& cmd) {
  cmd.long_about(app_open_long_about());
  // Any tab name is accepted here; the handler checks it.
  cmd.arg(cli::Arg::positional("tab").help("changes, files, terminal or pr. Optional with --pr"));
  cmd.arg(text_option("pr", "pr")
              .help("A pull request to show in the pr tab, attached to the session if it is not "
                    "already: a "
                    "number, a URL, or OWNER/NAME#NUMBER"));
  // Adds the target options (--session, -R and --json in the tests) that every app subcommand
  // shares.
  build_app_target(cmd);
}

std::expected<AppCommand, cli::Error> read_open(cli::ArgMatches& m) {
  FieldReader r(m);
  AppOpen v;
  r.optional(v.tab, "tab");
  r.optional(v.pr, "pr");
  r.app_target(v.target);
  return r.finish<AppCommand>(std::move(v));
}

void build_prs(cli::Command& cmd) {
  // Required, taking one to unbounded values: `pr attach` alone is MissingRequiredArgument, and
  // `attach 1 o/n#2 URL` collects all three.
  cmd.arg(cli::Arg::positional("prs").required(true).num_args(1, cli::kUnbounded));
  build_app_target(cmd);
}

// attach and detach: PRS... and the app target.
template <class T>
std::expected<AppPrCommand, cli::Error> read_prs(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  // The list keeps command-line order, so prs holds the references in the order they were typed.
  r.list(v.prs, "prs");
  r.app_target(v.target);
  return r.finish<AppPrCommand>(std::move(v));
}

std::expected<AppPrCommand, cli::Error> read_pr_list(cli::ArgMatches& m) {
  FieldReader r(m);
  AppPrList v;
  r.app_target(v.target);
  return r.finish<AppPrCommand>(std::move(v));
}

// The trailing "ls" lets `app pr ls` parse as list, and the help test shows the alias is not
// printed. The {} before it is left empty in this row.
constexpr SubcommandSpec<AppPrCommand> kAppPr[] = {
    {"attach", "Attach pull requests: numbers, URLs, or OWNER/NAME#NUMBER", build_prs,
     read_prs<AppPrAttach>},
    {"detach", "Detach pull requests. The pull requests themselves are untouched", build_prs,
     read_prs<AppPrDetach>},
    {"list",
     "List the pull requests attached to the session",
     build_app_target,
     read_pr_list,
     {},
     "ls"},
};

void build_app_pr(cli::Command& cmd) {
  cmd.long_about(
      "Attach pull requests to this session so the Ombrel app tracks them in its sidebar and pull "
      "request tab.\n"
      "\n"
      "A pull request created with `omb pr create` inside a session is attached already.");
  // A bare `app pr` fails with DisplayHelpOnMissingArgumentOrSubcommand, as the top-level groups
  // do.
  require_subcommand(cmd);
  build_subcommands<AppPrCommand>(cmd, kAppPr);
}

std::expected<AppCommand, cli::Error> read_app_pr(cli::ArgMatches& m) {
  FieldReader r(m);
  AppPr v;
  // Dispatches through kAppPr and nests the AppPrCommand inside AppPr, so the outer result is an
  // AppCommand.
  r.nested(read_subcommands<AppPrCommand>(m, kAppPr), v.command);
  return r.finish<AppCommand>(std::move(v));
}

constexpr SubcommandSpec<AppCommand> kApp[] = {
    {"open", "Show a tab of the session's panel: changes, files, terminal or pr", build_open,
     read_open},
    {"pr", "Track pull requests with the session", build_app_pr, read_app_pr},
};

// ---- api ----

constexpr std::array<std::string_view, 5> kApiMethodNames = {"get", "post", "put", "patch",
                                                             "delete"};

// Pairs each name with the enum value of its index, so the array order must match ApiMethod; for
// example, "patch" at index 3 becomes ApiMethod::Patch. Choices match exactly, so "DELETE" and
// "del" are InvalidValue.
cli::ValueParser api_method_parser() {
  std::vector<std::pair<cli::PossibleValue, ApiMethod>> entries;
  for (size_t i = 0; i < kApiMethodNames.size(); ++i) {
    entries.emplace_back(std::string(kApiMethodNames[i]), static_cast<ApiMethod>(i));
  }
  return cli::ValueParser::choice<ApiMethod>(std::move(entries));
}

}  // namespace

// Indexes the name array by the enum's value: Delete (4) gives "delete".
std::string_view api_method_name(ApiMethod method) {
  return kApiMethodNames[static_cast<size_t>(method)];
}

// A linear scan with exact comparison, so "Get" and "ge" both return nullopt.
std::optional<ApiMethod> parse_api_method(std::string_view text) {
  for (size_t i = 0; i < kApiMethodNames.size(); ++i) {
    if (kApiMethodNames[i] == text) return static_cast<ApiMethod>(i);
  }
  return std::nullopt;
}

void build_browse(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<BrowseCommand>(cmd, kBrowse);
}

std::expected<BrowseCommand, cli::Error> read_browse(cli::ArgMatches& m) {
  return read_subcommands<BrowseCommand>(m, kBrowse);
}

void build_app(cli::Command& cmd) {
  require_subcommand(cmd);
  build_subcommands<AppCommand>(cmd, kApp);
}

std::expected<AppCommand, cli::Error> read_app(cli::ArgMatches& m) {
  return read_subcommands<AppCommand>(m, kApp);
}

void build_api(cli::Command& cmd) {
  cmd.arg(text_positional("path"));
  // The default "get" means method always has a value, so read_api's required read succeeds when
  // -X is not given. A second -X is ArgumentRepeated.
  cmd.arg(text_option("method", "method")
              .short_name('X')
              .value_parser(api_method_parser())
              .default_value("get"));
  cmd.arg(repeated_option("query", "query").short_name('q'));
  // The id "fields" differs from the long name --field, and read_api reads by the id; the same
  // split applies to raw_fields and --raw-field.
  cmd.arg(repeated_option("fields", "field").short_name('f'));
  cmd.arg(repeated_option("raw_fields", "raw-field").short_name('F'));
  cmd.arg(text_option("input", "input"));
  build_json(cmd);
}

std::expected<ApiArgs, cli::Error> read_api(cli::ArgMatches& m) {
  FieldReader r(m);
  ApiArgs v;
  r.required(v.path, "path");
  r.required(v.method, "method");
  r.list(v.query, "query");
  r.list(v.fields, "fields");
  r.list(v.raw_fields, "raw_fields");
  r.optional(v.input, "input");
  r.json(v.json);
  return r.finish<ApiArgs>(std::move(v));
}

}  // namespace ombrel_cli
