// `omb actions`: the workflows of a repository that can be started by hand,
// with their inputs, as they stand at one branch, tag or commit. The group's
// secret and variable subcommands belong to the repository settings.
#pragma once

#include "error.h"
#include "grammar/platform/ci_command.h"

namespace ombrel_cli::ombrel {

// `dispatch-options`: GET {repository}/actions/dispatch-options with
// "ref" = --ref (an empty ref sends no pair), printed unshaped. Client,
// repository and request failures are returned unchanged. `secret` and
// `variable` go to run_key_value (settings/key_value.h).
CliResult<> run_actions(const ActionsCommand& command);

}  // namespace ombrel_cli::ombrel
