// The question before a self-update, answered with the keys of a terminal:
//
//     ✨ Update available! 1.1.7 -> 1.2.0
//
//   › 1. Update now (runs `npm install -g @ombrel/ombrel-cli`)
//     2. Skip
//
//     Press enter to continue
//
// Up or "1" highlights the first choice, Down or "2" the second, Enter takes
// the highlighted one; "q", Esc and Control+Q skip; Control+C interrupts.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "error.h"
#include "term/event.h"
#include "version_update/installation.h"
#include "version_update/report.h"

namespace ombrel_cli::version_update {

enum class PromptChoice { UpdateNow, Skip };

// What one key does in the prompt.
enum class PromptKey { Ignore, HighlightUpdate, HighlightSkip, Confirm, Skip, Interrupt };
PromptKey prompt_key(const term::KeyEvent& key);

// The four lines of the prompt (without line ends) with `highlighted`
// marked by "›".
std::array<std::string, 4> prompt_lines(PromptChoice highlighted, const UpdateCommand& command);

// Draws the prompt on `out`: each line and "\n" at first; when `redraw`,
// four lines up and each line erased and written again with "\r\n" (for
// raw mode). Flushes as it goes.
CliResult<> write_prompt(std::FILE* out, PromptChoice highlighted, const UpdateCommand& command, bool redraw);

// Asks on standard output, reading keys from standard input in raw mode
// (restored on every way out). True: update now. IoError when the
// terminal fails, Interrupted for Control+C.
CliResult<bool> prompt_for_update(const VersionCheckReport& report, const UpdateCommand& command);

}  // namespace ombrel_cli::version_update
