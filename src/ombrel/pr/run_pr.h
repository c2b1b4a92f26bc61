// `omb pr`: every subcommand of the pull-request group.
#pragma once

#include "error.h"
#include "grammar/platform/pr_command.h"

namespace ombrel_cli::ombrel {

// Builds the platform client once (its error ends the command before any
// subcommand runs), then runs the subcommand to its end. Output goes to
// standard output; a failure is returned unprinted.
CliResult<> run_pr(const PrCommand& command);

}  // namespace ombrel_cli::ombrel
