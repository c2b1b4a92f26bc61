// `omb auth`: the credential every platform command uses. `login` checks a
// CLI key against the platform and saves it with the endpoints; `logout`
// takes that back out of config.json; `status` and `token` report which
// credential is active.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/account_command.h"
#include "user_config/config.h"

namespace ombrel_cli::ombrel {

// Runs one `omb auth` subcommand:
//   login   the key from --api-key/OMBREL_API_KEY (--json) or from the
//           prompt (typed without echo on a terminal), checked, validated
//           with GET /v1/viewer, then saved; prints the account (secrets
//           masked) with --json, else the welcome line. Nothing is written
//           unless the validation succeeded.
//   logout  see forget_login; the file is deleted when nothing else is
//           left in it, and deleted whole when it cannot be read; prints
//           {"ok", "removed"}.
//   status  {"admin", "apiEndpoint", "authenticated", "source", "viewer",
//           "webUrl"}; a failed viewer request is not an error.
//   token   {"authenticated", "source", "token"}, the token masked unless
//           --show.
CliResult<> run_auth(const AuthCommand& command);

// What `auth logout` does to a readable config.json record: when it holds a
// key, takes out the key and the endpoints that login wrote (apiEndpoint,
// webUrl) and gives true; every other setting stays. A record without a key
// is left alone (false).
bool forget_login(user_config::OmbrelConfig& settings);

}  // namespace ombrel_cli::ombrel
