// The arguments of `about`, `version`, `explain`, `draft` and `diff`: their
// records, the builders that declare them on a command the top-level
// grammar created, and the readers that take them back out of that
// command's parse result (fields in declaration order; the first failure is
// returned and no partial record escapes).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"
#include "grammar/commit_reference.h"
#include "grammar/platform/json_output.h"

namespace ombrel_cli {

// `version check`
struct VersionCheck {
  friend bool operator==(const VersionCheck&, const VersionCheck&) = default;
};
// `version update [-y]`
struct VersionUpdate {
  bool yes = false;
  friend bool operator==(const VersionUpdate&, const VersionUpdate&) = default;
};
using VersionCommand = std::variant<VersionCheck, VersionUpdate>;

// `draft branch [-f]`
struct DraftBranch {
  bool force = false;
  friend bool operator==(const DraftBranch&, const DraftBranch&) = default;
};
using DraftSubcommand = std::variant<DraftBranch>;

namespace commands {

struct About {
  ombrel::cli::JsonOutput output{};
  friend bool operator==(const About&, const About&) = default;
};

struct Version {
  std::optional<VersionCommand> command{};
  bool json = false;
  friend bool operator==(const Version&, const Version&) = default;
};

struct Explain {
  // At most two, in command-line order; empty when --list is given.
  std::vector<commit_reference::CommitReference> references{};
  bool staged = false;
  std::optional<std::string> query{};
  bool list = false;
  std::optional<std::string> origin{};
  ombrel::cli::JsonOutput output{};
  friend bool operator==(const Explain&, const Explain&) = default;
};

struct Draft {
  std::optional<DraftSubcommand> command{};
  std::optional<std::string> context{};
  bool create = false;
  bool yes = false;
  bool json = false;
  friend bool operator==(const Draft&, const Draft&) = default;
};

struct Diff {
  std::vector<commit_reference::CommitReference> references{};
  std::optional<std::string> pr{};
  bool detect_pr = false;
  // None when --file was not given; else one or more paths in order.
  std::optional<std::vector<std::string>> file{};
  bool watch = false;
  // As typed (a theme name or alias, any ASCII case).
  std::optional<std::string> theme{};
  bool stacked = false;
  std::optional<std::string> focus{};
  std::optional<std::string> origin{};
  bool wrap = false;
  ombrel::cli::JsonOutput output{};
  friend bool operator==(const Diff&, const Diff&) = default;
};

}  // namespace commands

void build_about(cli::Command& cmd);
std::expected<commands::About, cli::Error> read_about(cli::ArgMatches& m);

// Adds the subcommands `check` and `update` and the global --json flag.
void build_version(cli::Command& cmd);
std::expected<commands::Version, cli::Error> read_version(cli::ArgMatches& m);
// The subcommand of `m`: "a subcommand is required but one was not
// provided" without one, "the subcommand '{}' wasn't recognized" for a
// name other than check and update.
std::expected<VersionCommand, cli::Error> read_version_command(cli::ArgMatches& m);

void build_explain(cli::Command& cmd);
std::expected<commands::Explain, cli::Error> read_explain(cli::ArgMatches& m);

// Adds the subcommand `branch` and the four global arguments.
void build_draft(cli::Command& cmd);
std::expected<commands::Draft, cli::Error> read_draft(cli::ArgMatches& m);
std::expected<DraftSubcommand, cli::Error> read_draft_subcommand(cli::ArgMatches& m);

void build_diff(cli::Command& cmd);
std::expected<commands::Diff, cli::Error> read_diff(cli::ArgMatches& m);

// The value parser of the positional references: one CommitReference per
// value, or the reference parser's message.
cli::ValueParser commit_reference_value_parser();

}  // namespace ombrel_cli
