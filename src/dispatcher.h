// The command dispatcher: turns a parsed command into work.
#pragma once

#include "config/cli/cli.h"
#include "error.h"

namespace ombrel_cli {

// Runs the one command of this invocation to its end. Platform commands and
// `about` go to the platform dispatcher; `version`, `diff`, `ask`, `explain`,
// `draft`, `agent` and `skill` have arms here. Errors of the services pass
// through unchanged; nothing is printed here on failure.
CliResult<> run(Commands command);

// The top-level command's name ("pr", "ssh-key") for a parsed command.
const char* command_name(const Commands& command);

// The failure of a command whose handler this build does not have yet.
OmbrelCliError not_built_yet(const Commands& command);

}  // namespace ombrel_cli
