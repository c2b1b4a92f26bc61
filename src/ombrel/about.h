// The about report: release, carried and installed skill, licence, credits.
#pragma once

#include "error.h"

namespace ombrel_cli::ombrel {

// Prints the report to standard output: one JSON object with `json`, else
// the coloured banner and its text block (escape sequences always written).
CliResult<> run_about(bool json);

}  // namespace ombrel_cli::ombrel
