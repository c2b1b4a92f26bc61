/*
 * Builders and readers for argument sets that several command groups share: the repository option,
 * pagination, browse output, the app target and clone arguments. Each `build_*` declares an
 * `ArgGroup` and its arguments; the matching `FieldReader` method reads the same ids into a struct
 * and can be called inside a larger reader. The `read_*` functions wrap those methods in
 * `read_set` so a set can be parsed on its own. Every `--json` flag is read through `JsonOutput`.
 */
#include "grammar/platform/shared_args.h"

#include <string_view>

#include "build_info.h"
#include "grammar/platform/field_reader.h"
#include "grammar/platform/grammar_args.h"
#include "grammar/platform/json_output.h"

namespace ombrel_cli {
namespace {

// "ombrel.dev" out of "https://ombrel.dev": the host the clone help names.
std::string web_host() {
  std::string_view url = kDefaultWebUrl;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

// Reads one whole set on its own.
template <class T>
std::expected<T, cli::Error> read_set(cli::ArgMatches& m, void (FieldReader::*step)(T&)) {
  // Calls the member function `step` on a fresh reader, and `finish` returns either `out` or the
  // error the step recorded.
  FieldReader r(m);
  T out;
  (r.*step)(out);
  return r.finish<T>(std::move(out));
}

cli::Arg repo_option(std::string help) {
  // Shared by `build_repo_arg` and `build_app_target`, which differ only in their help text.
  return cli::Arg::option("repo").long_name("repo").short_name('R').help(std::move(help));
}

}  // namespace

void build_repo_arg(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("RepoArg").member("repo"));
  cmd.arg(repo_option("Repository in OWNER/NAME form. Defaults to the current git origin"));
}

void build_pagination_args(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("PaginationArgs")
                .member("page")
                .member("per_page")
                .member("limit")
                .member("cursor"));
  // The three numeric options use u32 parsers, so a negative or non-numeric value fails at parse
  // time; `cursor` stays free text.
  cmd.arg(cli::Arg::option("page").long_name("page").value_parser(cli::ValueParser::u32()));
  cmd.arg(cli::Arg::option("per_page").long_name("per-page").value_parser(cli::ValueParser::u32()));
  cmd.arg(cli::Arg::option("limit").long_name("limit").value_parser(cli::ValueParser::u32()));
  cmd.arg(cli::Arg::option("cursor").long_name("cursor"));
}

void build_browse_output(cli::Command& cmd) {
  // Unlike the other sets, this group lists no members.
  cmd.group(cli::ArgGroup("BrowseOutput"));
  cmd.arg(cli::Arg::flag("no_open").long_name("no-open").short_name('n').help(
      "Print the URL without opening a browser"));
  build_json(cmd);
}

void build_app_target(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("AppTarget").member("session").member("repo").member("json"));
  cmd.arg(cli::Arg::option("session")
              .long_name("session")
              .env("OMBREL_SESSION_ID")
              .help("The session to act on. Defaults to the one running this command"));
  cmd.arg(
      repo_option("The repository a bare pull request number belongs to (OWNER/NAME). Defaults to "
                  "this checkout's"));
  cmd.arg(cli::Arg::flag("json").long_name("json").help("Print the app's answer as JSON"));
}

void build_clone_args(cli::Command& cmd) {
  cmd.group(cli::ArgGroup("CloneArgs"));
  cmd.arg(cli::Arg::positional("repo")
              .value_name("REPOSITORY")
              .required(true)
              .help("Repository as OWNER/NAME, a " + web_host() + " URL, or an SSH Git URL"));
  cmd.arg(cli::Arg::positional("directory").help("Directory to clone into"));
  cmd.arg(cli::Arg::option("depth")
              .long_name("depth")
              .value_parser(cli::ValueParser::u32())
              .help("Create a shallow clone with the specified history depth"));
  build_json(cmd);
}

void FieldReader::pagination(PaginationArgs& out) {
  optional(out.page, "page");
  optional(out.per_page, "per_page");
  optional(out.limit, "limit");
  optional(out.cursor, "cursor");
}

void FieldReader::json(bool& out) {
  // Returns early after an earlier failure, so the first error is the one kept and `JsonOutput` is
  // never consulted.
  if (failed()) return;
  ombrel::cli::JsonOutput value;
  nested(ombrel::cli::JsonOutput::from_arg_matches_mut(matches_), value);
  out = value.json;
}

void FieldReader::browse_output(BrowseOutput& out) {
  flag(out.no_open, "no_open");
  json(out.json);
}

void FieldReader::app_target(AppTarget& out) {
  optional(out.session, "session");
  repo(out.repo);
  json(out.json);
}

void FieldReader::clone_args(CloneArgs& out) {
  // `repo` is the one required member of the set; `directory` and `depth` stay empty when omitted.
  required(out.repo, "repo");
  optional(out.directory, "directory");
  optional(out.depth, "depth");
  json(out.json);
}

std::expected<std::optional<std::string>, cli::Error> read_repo_arg(cli::ArgMatches& m) {
  // Reads the option directly with `take_optional` instead of through a `FieldReader`.
  return cli::take_optional<std::string>(m, "repo");
}

std::expected<PaginationArgs, cli::Error> read_pagination_args(cli::ArgMatches& m) {
  return read_set(m, &FieldReader::pagination);
}

std::expected<BrowseOutput, cli::Error> read_browse_output(cli::ArgMatches& m) {
  return read_set(m, &FieldReader::browse_output);
}

std::expected<AppTarget, cli::Error> read_app_target(cli::ArgMatches& m) {
  return read_set(m, &FieldReader::app_target);
}

std::expected<CloneArgs, cli::Error> read_clone_args(cli::ArgMatches& m) {
  return read_set(m, &FieldReader::clone_args);
}

}  // namespace ombrel_cli
