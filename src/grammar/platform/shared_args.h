// The argument sets that most platform subcommands share: the repository
// override, paging, the browse output switches, the desktop-app target and
// the arguments of a clone. Each set has a builder that appends its arguments
// to a command (after those already declared) and a reader that takes its
// values back out of that command's parse result.
//
// Subcommand records copy the `-R/--repo` and `--json` values in as plain
// fields (`repo`, `json`); the larger sets stay records of their own because
// handlers pass them on whole (paging to the query helpers, the app target to
// the app bridge).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"

namespace ombrel_cli {

// `-R/--repo REPO`: a repository in OWNER/NAME form, any text.
struct RepoArg {
  std::optional<std::string> repo;
  bool operator==(const RepoArg&) const = default;
};

// `--page`, `--per-page`, `--limit` (unsigned 32-bit) and `--cursor`.
struct PaginationArgs {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  bool operator==(const PaginationArgs&) const = default;
};

// `-n/--no-open` and then the `--json` flag.
struct BrowseOutput {
  bool no_open = false;
  bool json = false;
  bool operator==(const BrowseOutput&) const = default;
};

// Which desktop-app session a command talks to: `--session` (falling back to
// OMBREL_SESSION_ID), `-R/--repo` for bare pull-request numbers, and a
// `--json` flag with its own help text.
struct AppTarget {
  std::optional<std::string> session;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const AppTarget&) const = default;
};

// The arguments of `clone` and `repo clone`.
struct CloneArgs {
  std::string repo;
  std::optional<std::string> directory;
  std::optional<std::uint32_t> depth;
  bool json = false;
  bool operator==(const CloneArgs&) const = default;
};

// Builders: append the set's argument group and arguments to `cmd`.
void build_repo_arg(cli::Command& cmd);
void build_pagination_args(cli::Command& cmd);
void build_browse_output(cli::Command& cmd);
void build_app_target(cli::Command& cmd);
void build_clone_args(cli::Command& cmd);

// Readers: take the set's values out of `m`, the parse result of the command
// the set was built into. Fail with the missing-argument error naming the id
// of a value that a parse of this grammar always provides.
std::expected<std::optional<std::string>, cli::Error> read_repo_arg(cli::ArgMatches& m);
std::expected<PaginationArgs, cli::Error> read_pagination_args(cli::ArgMatches& m);
std::expected<BrowseOutput, cli::Error> read_browse_output(cli::ArgMatches& m);
std::expected<AppTarget, cli::Error> read_app_target(cli::ArgMatches& m);
std::expected<CloneArgs, cli::Error> read_clone_args(cli::ArgMatches& m);

}  // namespace ombrel_cli
