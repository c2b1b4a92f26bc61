// A command group described once as a table of its subcommands, in
// declaration order: the same table adds the subcommands to the group's
// command and reads the matched one back, so the names used for building and
// for reading cannot drift apart.
#pragma once

#include <expected>
#include <initializer_list>
#include <span>
#include <string_view>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"

namespace ombrel_cli {

template <class V>
struct SubcommandSpec {
  std::string_view name;
  std::string_view about;
  // Adds the subcommand's arguments (and nested subcommands) to it.
  void (*build)(cli::Command&);
  // Reads the subcommand's own parse result.
  std::expected<V, cli::Error> (*read)(cli::ArgMatches&);
  // Id of the argument group declared first on the subcommand (its variant
  // name), or empty for none.
  std::string_view group = {};
  // A hidden alias, or empty.
  std::string_view alias = {};
};

// The two settings every group with subcommands carries: a subcommand is
// required, and an empty command line is answered with the group's help.
void require_subcommand(cli::Command& cmd);

// Appends one subcommand per table row to `cmd`, in table order.
template <class V>
void build_subcommands(cli::Command& cmd, std::span<const SubcommandSpec<V>> table) {
  for (const SubcommandSpec<V>& spec : table) {
    cli::Command sub{std::string(spec.name)};
    sub.about(std::string(spec.about));
    if (!spec.alias.empty()) sub.alias(std::string(spec.alias));
    if (!spec.group.empty()) sub.group(cli::ArgGroup(std::string(spec.group)));
    spec.build(sub);
    cmd.subcommand(std::move(sub));
  }
}

// Takes the matched subcommand out of `m` and reads it with the reader of
// the row that has its name, looking through `tables` in order. Fails with
// "a subcommand is required but one was not provided" when there is none and
// "the subcommand '{}' wasn't recognized" when no row has its name.
template <class V>
std::expected<V, cli::Error> read_subcommands(
    cli::ArgMatches& m, std::initializer_list<std::span<const SubcommandSpec<V>>> tables) {
  auto sub = m.remove_subcommand();
  if (!sub) return std::unexpected(cli::missing_subcommand_error());
  for (std::span<const SubcommandSpec<V>> table : tables) {
    for (const SubcommandSpec<V>& spec : table) {
      if (spec.name == sub->first) return spec.read(sub->second);
    }
  }
  return std::unexpected(cli::unrecognized_subcommand_error(sub->first));
}

template <class V>
std::expected<V, cli::Error> read_subcommands(cli::ArgMatches& m,
                                              std::span<const SubcommandSpec<V>> table) {
  return read_subcommands<V>(m, {table});
}

}  // namespace ombrel_cli
