// The value of `secret set` / `variable set` when VALUE is not on the command
// line: read from standard input, so that it need not appear in the shell's
// history or the process list. The value is never printed.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::ombrel {

// `text` less one final line end ("\n" or "\r\n"), when it has one.
std::string without_final_line_end(std::string text);

// On a terminal: "Value for {name}: " on standard error, then one line typed
// without echo (the line end is written to standard error afterwards); the
// value is the line less its line end. Otherwise the whole of standard input
// less one final line end. Utf8Error for input that is not UTF-8, IoError
// when reading fails.
CliResult<std::string> read_value_from_stdin(std::string_view name);

}  // namespace ombrel_cli::ombrel
