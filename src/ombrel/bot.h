// `omb bot`: the bot accounts the signed-in account can see.
#pragma once

#include "error.h"
#include "grammar/platform/ci_command.h"

namespace ombrel_cli::ombrel {

// `bot list`: GET /v1/bots, printed whole.
CliResult<> run_bot(const BotCommand& command);

}  // namespace ombrel_cli::ombrel
