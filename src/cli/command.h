// A command definition: a tree of commands with their arguments, built as a
// plain value and parsed against raw argument bytes.
//
//   Command root = Command("tool")
//       .about("Does things")
//       .version("v1.0")
//       .subcommand_required(true)
//       .arg_required_else_help(true)
//       .subcommand(Command("run").about("Run it").arg(Arg::flag("json").long_name("json")));
//   auto matches = root.parse({"tool", "run", "--json"});
//   if (!matches) matches.error().exit();
//
// Built in on every command: -h/--help; on commands with subcommands a
// `help` subcommand; on the root only, when a version is set, -V/--version.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.h"
#include "cli/arg_matches.h"
#include "cli/error.h"
#include "cli/setter_macros.h"

namespace ombrel_cli::cli {

class Command {
 public:
  explicit Command(std::string name);

  // Short description: the top of -h, and the line in the parent's list.
  OMB_CLI_SETTER(Command, about, std::string text)
  // Long description: the top of --help and of `help`; about when unset.
  OMB_CLI_SETTER(Command, long_about, std::string text)
  // A hidden alias: selects the command like its name, never shown.
  OMB_CLI_SETTER(Command, alias, std::string name)
  // Enables -V/--version; only honoured on the root.
  OMB_CLI_SETTER(Command, version, std::string text)
  // Without a subcommand the parse fails (MissingSubcommand).
  OMB_CLI_SETTER(Command, subcommand_required, bool on)
  // Given no argument and no subcommand at all, the command's help is the
  // answer, as a usage outcome (DisplayHelpOnMissingArgumentOrSubcommand).
  OMB_CLI_SETTER(Command, arg_required_else_help, bool on)
  OMB_CLI_SETTER(Command, arg, Arg a)
  OMB_CLI_SETTER(Command, group, ArgGroup g)
  OMB_CLI_SETTER(Command, subcommand, Command c)
  // Room for `count` subcommands in all, so that adding a known number of
  // them moves none.
  void reserve_subcommands(std::size_t count) { subcommands_.reserve(count); }
  // The name the usage line shows ("ombrel-cli ask"); default: the path of
  // names from the root, the root named after argv[0] during a parse.
  OMB_CLI_SETTER(Command, display_name, std::string text)
  OMB_CLI_SETTER(Command, hidden, bool on)

  const std::string& name() const { return name_; }
  const std::string& get_about() const { return about_; }
  const std::optional<std::string>& get_long_about() const { return long_about_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::optional<std::string>& get_version() const { return version_; }
  bool is_subcommand_required() const { return subcommand_required_; }
  bool is_arg_required_else_help() const { return arg_required_else_help_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<ArgGroup>& groups() const { return groups_; }
  // In declaration order; the built-in `help` is not among them.
  const std::vector<Command>& subcommands() const { return subcommands_; }
  const std::optional<std::string>& get_display_name() const { return display_name_; }
  bool is_hidden() const { return hidden_; }

  // The subcommand whose name or alias equals `word` exactly, or nullptr.
  const Command* find_subcommand(std::string_view word) const;
  Command* find_subcommand_mut(std::string_view word);
  const Arg* find_arg(std::string_view id) const;

  // Parses the argument list (program name first, raw bytes, possibly not
  // UTF-8) against this command as the root. Help and version requests come
  // back as errors of the display kinds, rendered and ready to print.
  std::expected<ArgMatches, Error> parse(std::span<const std::string> argv) const;
  std::expected<ArgMatches, Error> parse(std::initializer_list<std::string> argv) const {
    return parse(std::span<const std::string>(argv.begin(), argv.size()));
  }

  // Help texts without any styling, ending with a line feed: short (-h,
  // about) and long (--help, long about).
  std::string render_help() const;
  std::string render_long_help() const;
  // "{name} {version}\n".
  std::string render_version() const;

 private:
  std::string name_;
  std::string about_;
  std::optional<std::string> long_about_;
  std::vector<std::string> aliases_;
  std::optional<std::string> version_;
  bool subcommand_required_ = false;
  bool arg_required_else_help_ = false;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<Command> subcommands_;
  std::optional<std::string> display_name_;
  bool hidden_ = false;
};

}  // namespace ombrel_cli::cli
