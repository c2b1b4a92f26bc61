// `omb ssh-key`: the SSH public keys of the signed-in account.
#pragma once

#include "error.h"
#include "grammar/platform/account_command.h"

namespace ombrel_cli::ombrel {

// Builds the client, then one request, its answer printed whole:
//   list             GET    /v1/ssh-keys   page, per_page
//   add TITLE KEY    POST   /v1/ssh-keys   {"key": KEY, "title": TITLE}
//   delete ID        DELETE /v1/ssh-keys/{ID}
// ID is one escaped path segment; "", "." and ".." are refused with
// InvalidArguments before anything is sent.
CliResult<> run_ssh_key(const SshKeyCommand& command);

}  // namespace ombrel_cli::ombrel
