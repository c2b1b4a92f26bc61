// `ask` with a query: one completion with the operate prompt, the tagged
// answer read (operate_response.h), what the command will do shown, and
// the command run through `sh -c` after the user typed "y" or "Y".
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "ai_prompt.h"
#include "command/operate_response.h"
#include "error.h"
#include "provider/provider.h"

namespace ombrel_cli::command::operate {

// "`query`: {}" as Markdown, the blue spinner "Generating answer...", one
// completion, then process_operation. An answer that cannot be read is
// recorded (telemetry "response_parsing"), kept by
// save_failed_operate_response and reported as the CommandError "{the
// ExtractError's text}\n{Full AI response saved to {path} | Failed to save
// the full AI response: {error}}". Provider errors pass unchanged.
CliResult<> execute(const OperateCommand& command, const OmbrelCliProvider& provider);

// Shows "\n--- What this will do ---\n", the explanation, the warning in
// yellow when there is one, then "\n{command} [y/N] " (on a terminal the
// control characters of these texts are shown as visible characters; the
// shell gets the exact text). One line is read from `input`; only "y" or
// "Y" (trimmed) runs `sh -c {command}` in the current directory with an
// empty standard input, its two streams collected and written out after it
// ended. Anything else, end of input included, prints "Operation
// canceled.". A command that fails prints "\nCommand failed with exit code:
// Some({code})\n" ("None" after a signal) on standard error and ends with
// the CommandError "the proposed command failed". Reading, writing and
// starting `sh` fail with IoError.
CliResult<> process_operation(OperateResult result, std::FILE* input);

// Writes `answer` exactly to a new file "ombrel-operate-response-{UUIDv7}.log"
// in `dir` (created new, mode 0600) and returns its path.
std::expected<std::filesystem::path, IoError> save_failed_operate_response(std::string_view answer,
                                                                           const std::filesystem::path& dir);

}  // namespace ombrel_cli::command::operate
