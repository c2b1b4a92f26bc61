/*
 * Defines the setters and lookups of the command tree. Subcommands and args are held by value in
 * vectors and searched linearly in declaration order, so a returned pointer lasts only until its
 * vector grows.
 */
#include "cli/command.h"

#include <utility>

namespace ombrel_cli::cli {


Command::Command(std::string name) : name_(std::move(name)) {}

OMB_CLI_DEFINE_SETTER(Command, about, std::string text, about_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Command, long_about, std::string text, long_about_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Command, alias, std::string name, aliases_.push_back(std::move(name)))
OMB_CLI_DEFINE_SETTER(Command, version, std::string text, version_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Command, subcommand_required, bool on, subcommand_required_ = on)
OMB_CLI_DEFINE_SETTER(Command, arg_required_else_help, bool on, arg_required_else_help_ = on)
OMB_CLI_DEFINE_SETTER(Command, arg, Arg a, args_.push_back(std::move(a)))
OMB_CLI_DEFINE_SETTER(Command, group, ArgGroup g, groups_.push_back(std::move(g)))
OMB_CLI_DEFINE_SETTER(Command, subcommand, Command c, subcommands_.push_back(std::move(c)))
OMB_CLI_DEFINE_SETTER(Command, display_name, std::string text, display_name_ = std::move(text))
OMB_CLI_DEFINE_SETTER(Command, hidden, bool on, hidden_ = on)

const Command* Command::find_subcommand(std::string_view word) const {
  // A subcommand's name and then its aliases are checked before moving to the next subcommand, so
  // the first declared match wins. Hidden subcommands are still found.
  for (const Command& c : subcommands_) {
    if (c.name_ == word) return &c;
    for (const std::string& a : c.aliases_) {
      if (a == word) return &c;
    }
  }
  return nullptr;
}

Command* Command::find_subcommand_mut(std::string_view word) {
  // Reuses the const search. The const_cast only removes the constness that std::as_const added to
  // this non-const object.
  return const_cast<Command*>(std::as_const(*this).find_subcommand(word));
}

const Arg* Command::find_arg(std::string_view id) const {
  // The first arg with an equal id wins, and nullptr comes back when none matches.
  for (const Arg& a : args_) {
    if (a.id() == id) return &a;
  }
  return nullptr;
}

}  // namespace ombrel_cli::cli
