// `omb whoami`: the signed-in account, as the platform describes it.
#pragma once

#include "error.h"

namespace ombrel_cli::ombrel {

// GET /v1/viewer with the configured credential, printed as JSON with
// `json`, else through the human renderer. A failed request is the error.
CliResult<> run_whoami(bool json);

}  // namespace ombrel_cli::ombrel
