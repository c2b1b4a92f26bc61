// `omb ci`: the CI jobs of the platform. `list` trims and names the jobs of
// a repository, `view`, `cancel` and `usage` print one answer, `logs` and
// `watch` print a run's logs once, and `logs --follow` polls them.
#pragma once

#include "error.h"
#include "grammar/platform/ci_command.h"

namespace ombrel_cli::ombrel {

// Runs one `omb ci` subcommand to its end and prints its result. The client
// is built first; client, repository (list, usage), run id and request
// failures are returned unchanged, and nothing is printed after them.
CliResult<> run_ci(const CiCommand& command);

}  // namespace ombrel_cli::ombrel
