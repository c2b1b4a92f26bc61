// Version checks and self-update as the main body and `version` use them.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace ombrel_cli::version_update {

// Whether an automatic update check follows this invocation: a bare
// invocation, or exactly one argument out of "-h", "help", "about", "--help"
// and "version"; never when any argument is "--json". `args` holds the raw
// process arguments, the program name first.
bool automatic_check_requested(const std::vector<std::string>& args);

// Prints the update notice on standard error (`to_stderr`) or standard
// output when a newer release exists and checks are on. Never fails.
void run_automatic_check(bool to_stderr);

// `version check` and `version update`.
CliResult<> run_check(bool json);
CliResult<> run_update(bool json, bool yes);

}  // namespace ombrel_cli::version_update
