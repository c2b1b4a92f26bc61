// The handlers of `explain`, `draft` and of `ask` without a query: each
// resolves the AI settings first, then builds the provider, then finds the
// repository, then gathers its input and runs its request.
#pragma once

#include "config/cli/ai_args.h"
#include "config/cli/command_args.h"
#include "error.h"

namespace ombrel_cli {

// `ask` with a blank query: resolves (and so stores) the settings of its
// options, then prints "AI configuration updated.\n" when any of --config,
// --provider, --api-key, --model, --thinking or --fast was given; without
// them the usage error "omb ask requires a query, or use --reconfigure to
// configure interactively".
CliResult<> run_ask_without_query(const AskArgs& args);

// `explain [refs] [--staged] [--query Q] [--origin O] [--json]`; the
// references are resolved as `diff` resolves them (a failure is
// InvalidArguments). --list is not available in this build.
CliResult<> run_explain(commands::Explain explain);

// `draft [branch [--force]] [--context C] [-c] [-y] [--json]` over the
// staged diff, or the unstaged one when nothing is staged.
CliResult<> run_draft(commands::Draft draft);

}  // namespace ombrel_cli
