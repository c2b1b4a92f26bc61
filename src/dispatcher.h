// The command dispatcher: turns a parsed command into work.
#pragma once

#include "error.h"
#include "grammar/cli.h"

namespace ombrel_cli {

// Runs the one command of this invocation to its end. Platform commands and
// `about` go to the platform dispatcher; `version`, `diff`, `ask`, `explain`,
// `draft`, `agent` and `skill` have arms here. Errors of the services pass
// through unchanged; nothing is printed here on failure.
CliResult<> run(Commands command);

}  // namespace ombrel_cli
