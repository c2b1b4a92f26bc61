// `omb profile`: user profiles, and following users.
#pragma once

#include "error.h"
#include "grammar/platform/account_command.h"

namespace ombrel_cli::ombrel {

// Builds the client, then one request, its answer printed whole:
//   view LOGIN     GET  /v1/profiles/{LOGIN}
//   follow LOGIN   POST /v1/profiles/{LOGIN}/follow  {"following": true}
// LOGIN is one escaped path segment; "", "." and ".." are refused with
// InvalidArguments before anything is sent.
CliResult<> run_profile(const ProfileCommand& command);

}  // namespace ombrel_cli::ombrel
