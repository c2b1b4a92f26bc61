// Rendering of help and usage texts, shared by Command's public renderers
// and by the parser (which knows the usage name and the inherited global
// arguments of the level it is at).
#pragma once

#include <string>
#include <vector>

#include "cli/arg.h"
#include "cli/command.h"

namespace ombrel_cli::cli::internal {

// Where a command stands when it is rendered.
struct HelpContext {
  // The name the usage line shows ("omb pr view").
  std::string usage_name;
  // Global arguments declared above the command (shown with its own).
  std::vector<const Arg*> inherited;
  // -V/--version is offered on the root only.
  bool is_root = false;
};

// The about text of the built-in `help` subcommand.
inline constexpr const char* kHelpSubcommandAbout = "Print this message or the help of the given subcommand(s)";

// "{usage_name} [OPTIONS] ... <COMMAND>", without "Usage: ".
std::string usage_line(const Command& cmd, const HelpContext& ctx);
// The whole help text, ending with a line feed.
std::string help_text(const Command& cmd, const HelpContext& ctx, bool long_help);
// The help of the built-in `help` subcommand of `parent`.
std::string help_subcommand_text(const std::string& parent_usage_name);

}  // namespace ombrel_cli::cli::internal
