// The handlers of `explain`, `draft` and of `ask` without a query: each
// resolves the AI settings first, then builds the provider, then finds the
// repository, then gathers its input and runs its request.
#pragma once

#include <string>

#include "error.h"
#include "grammar/ai_args.h"
#include "grammar/command_args.h"

namespace ombrel_cli {

// `ask`: with --reconfigure only the interactive configuration runs (the
// query and every other option are ignored). With a blank query it
// resolves (and so stores) the settings of its options, then prints "AI
// configuration updated.\n" when any of --config, --provider, --api-key,
// --model, --thinking or --fast was given; without them the usage error
// "omb ask requires a query, or use --reconfigure to configure
// interactively". Otherwise the settings, the provider, and the operate
// request of `query` (the words joined with single spaces, untrimmed).
CliResult<> run_ask(const AskArgs& args, std::string query);

// `explain [refs] [--staged] [--query Q] [--origin O] [--json]`; the
// references are resolved as `diff` resolves them (a failure is
// InvalidArguments). With --list the commit is picked on the terminal
// (select_commit) and the references, --staged and --origin are not used.
CliResult<> run_explain(commands::Explain explain);

// `draft [branch [--force]] [--context C] [-c] [-y] [--json]` over the
// staged diff, or the unstaged one when nothing is staged.
CliResult<> run_draft(commands::Draft draft);

}  // namespace ombrel_cli
