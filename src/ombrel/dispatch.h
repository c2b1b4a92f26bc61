// The platform dispatcher: every platform command and `about`.
#pragma once

#include "config/cli/cli.h"
#include "error.h"

namespace ombrel_cli::ombrel {

// Runs a platform command (`auth` to `api`) or `about`; the caller hands it
// no other command. Returns the handler's failure unchanged.
CliResult<> run(const Commands& command);

}  // namespace ombrel_cli::ombrel
