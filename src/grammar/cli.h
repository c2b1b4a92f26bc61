// omb's command line: the root command `ombrel-cli` with its 26 top-level
// commands, and the typed value a parse is read into.
//
//   cli::Command root = Cli::command();
//   auto matches = root.parse(argv);             // program name first
//   if (!matches) { matches.error().print(); ... }
//   auto commands = Commands::from_arg_matches_mut(*matches);
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/error.h"
#include "grammar/ai_args.h"
#include "grammar/command_args.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {

// The variants of Commands, one per top-level command. Explain, Draft, Diff,
// About and Version are declared with their arguments (command_args.h).
namespace commands {

struct Auth {
  AuthCommand command;
  friend bool operator==(const Auth&, const Auth&) = default;
};
struct Whoami {
  ombrel::cli::JsonOutput output;
  friend bool operator==(const Whoami&, const Whoami&) = default;
};
struct Status {
  ombrel::cli::JsonOutput output;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Clone {
  CloneArgs args;
  friend bool operator==(const Clone&, const Clone&) = default;
};
struct Repo {
  RepoCommand command;
  friend bool operator==(const Repo&, const Repo&) = default;
};
struct Pr {
  PrCommand command;
  friend bool operator==(const Pr&, const Pr&) = default;
};
struct Issue {
  IssueCommand command;
  friend bool operator==(const Issue&, const Issue&) = default;
};
struct Stack {
  StackCommand command;
  friend bool operator==(const Stack&, const Stack&) = default;
};
struct Org {
  OrgCommand command;
  friend bool operator==(const Org&, const Org&) = default;
};
struct Profile {
  ProfileCommand command;
  friend bool operator==(const Profile&, const Profile&) = default;
};
struct SshKey {
  SshKeyCommand command;
  friend bool operator==(const SshKey&, const SshKey&) = default;
};
struct Ci {
  CiCommand command;
  friend bool operator==(const Ci&, const Ci&) = default;
};
struct Actions {
  ActionsCommand command;
  friend bool operator==(const Actions&, const Actions&) = default;
};
struct Automation {
  AutomationCommand command;
  friend bool operator==(const Automation&, const Automation&) = default;
};
struct Bot {
  BotCommand command;
  friend bool operator==(const Bot&, const Bot&) = default;
};
struct Browse {
  BrowseCommand command;
  friend bool operator==(const Browse&, const Browse&) = default;
};
struct App {
  AppCommand command;
  friend bool operator==(const App&, const App&) = default;
};
struct Api {
  ApiArgs args;
  friend bool operator==(const Api&, const Api&) = default;
};
struct Ask {
  AskArgs args;
  friend bool operator==(const Ask&, const Ask&) = default;
};
struct Agent {
  AgentArgs args;
  friend bool operator==(const Agent&, const Agent&) = default;
};
struct Skill {
  SkillCommand command;
  friend bool operator==(const Skill&, const Skill&) = default;
};

}  // namespace commands

// The parsed top-level command; alternatives in declaration order, which
// is also the order of the commands in help.
using CommandsVariant =
    std::variant<commands::Auth, commands::Whoami, commands::Status, commands::Clone, commands::Repo, commands::Pr,
                 commands::Issue, commands::Stack, commands::Org, commands::Profile, commands::SshKey, commands::Ci,
                 commands::Actions, commands::Automation, commands::Bot, commands::Browse, commands::App,
                 commands::Api, commands::About, commands::Version, commands::Ask, commands::Agent,
                 commands::Skill, commands::Explain, commands::Draft, commands::Diff>;

struct Commands : CommandsVariant {
  using CommandsVariant::CommandsVariant;

  // Appends the 26 top-level commands, each complete with its settings,
  // texts, hidden aliases, arguments and subcommands.
  static cli::Command augment_subcommands(cli::Command root);

  // Takes the matched subcommand out of the root's result and reads its
  // payload. Fails with "a subcommand is required but one was not provided"
  // (MissingSubcommand), "the subcommand '{}' wasn't recognized"
  // (InvalidSubcommand), or the payload reader's error unchanged.
  static std::expected<Commands, cli::Error> from_arg_matches_mut(cli::ArgMatches& matches);
};

// The root record: exactly one top-level command.
struct Cli {
  Commands commands;

  // A new root definition on every call (environment bindings are read
  // now): "ombrel-cli", version "v1.1.7", a subcommand required and help
  // for an empty command line.
  static cli::Command command();
  // The root definition for parsing `argv` (program name first). When the
  // first argument names a top-level command or one of its aliases, only
  // that command is complete; when it is "help", all are (as in command());
  // otherwise none is. The others are outlines (name, about, aliases and
  // settings, all that the root's help and errors show of them), so a
  // command's start, and `--version`, do not pay for building the whole
  // tree. Parsing `argv` against either gives the same result.
  static cli::Command command_for(std::span<const std::string> argv);
  static std::expected<Cli, cli::Error> from_arg_matches_mut(cli::ArgMatches& matches);
};

// The root about text (also its long about): two lines, an empty line and
// the community tip with its coloured link.
std::string root_about_text();

}  // namespace ombrel_cli
