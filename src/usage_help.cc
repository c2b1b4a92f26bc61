/*
 * Writes the long help of a top-level command found by exact name or alias to standard error,
 * framed by empty lines, and joins matched command names into the telemetry path.
 */
#include "usage_help.h"

#include "build_info.h"
#include "grammar/cli.h"
#include "output/stdout_writer.h"

namespace ombrel_cli {

CliResult<> print_subcommand_help(const std::string& command) {
  // Built anew, so the help shows the environment bindings as they are now.
  cli::Command root = Cli::command();
  const cli::Command* found = nullptr;
  for (const cli::Command& sub : root.subcommands()) {
    if (sub.name() == command) {
      found = &sub;
      break;
    }
    bool alias_match = false;
    for (const std::string& alias : sub.aliases()) alias_match = alias_match || alias == command;
    if (alias_match) {
      found = &sub;
      break;
    }
  }
  // An unknown name is not an error: nothing is written and success is returned.
  if (found == nullptr) return {};

  // The copy is renamed so that the usage line shows the text as typed, an alias included.
  cli::Command copy = *found;
  copy.display_name(std::string(kProgramName) + " " + command);
  if (auto r = write_stderr("\n"); !r) return r;
  if (auto r = write_stderr(copy.render_long_help()); !r) return r;
  return write_stderr("\n");
}

std::string command_path(const cli::ArgMatches& matches) {
  std::vector<std::string> names = cli::matched_command_path(matches);
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

}  // namespace ombrel_cli
