// The help shown after a usage error, and the command path telemetry records.
#pragma once

#include <string>

#include "cli/arg_matches.h"
#include "error.h"

namespace ombrel_cli {

// Writes, on standard error, an empty line, the long help of the top-level
// command named `command` (by name or any alias, exactly) with its usage line
// calling it "ombrel-cli {command}", and another empty line. Writes nothing
// when no top-level command has that name. A failed write is an IoError and
// stops the writing at once.
CliResult<> print_subcommand_help(const std::string& command);

// The names of the matched commands, outermost first, joined by blanks
// ("pr view"); "none" when no command was matched.
std::string command_path(const cli::ArgMatches& matches);

}  // namespace ombrel_cli
