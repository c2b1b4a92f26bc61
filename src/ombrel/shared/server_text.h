// Printing a line whose text came from outside omb (the platform, the
// desktop app): on a terminal its control characters are shown, not obeyed,
// so a crafted name cannot move the cursor, recolour or retitle the
// terminal. Pipes and files get the text exactly.
#pragma once

#include <string_view>

#include "error.h"

namespace ombrel_cli::ombrel {

// Writes `text` and a line feed to standard output and flushes; on a
// terminal, after visible_controls. IoError when the write fails.
CliResult<> print_text_line(std::string_view text);

}  // namespace ombrel_cli::ombrel
