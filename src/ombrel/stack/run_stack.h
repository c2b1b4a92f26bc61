// `omb stack`: the stacked pull-request workflow. The parent link of each
// pull request lives on the server ("stack"."parentNumber"); every command
// derives the stack afresh from the repository's open pull requests
// (pr/pull_lookups.h) and moves, rebases and pushes branches with `git`
// (git_runner.h).
#pragma once

#include "error.h"
#include "grammar/platform/account_command.h"

namespace ombrel_cli::ombrel {

// Builds the platform client (even for `create`, which sends nothing), then
// runs the subcommand and returns its result; errors are returned unprinted.
CliResult<> run_stack(const StackCommand& command);

}  // namespace ombrel_cli::ombrel
