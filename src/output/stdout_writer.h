// The one way the output module writes to standard output and standard
// error.
#pragma once

#include <cstdio>
#include <string_view>

#include "error.h"

namespace ombrel_cli {

// Writes `text` to standard output and flushes it. An IoError when the text
// could not be written or flushed (a closed pipe, a full disk).
CliResult<> write_stdout(std::string_view text);

// The same for standard error.
CliResult<> write_stderr(std::string_view text);

// The same for any stream.
CliResult<> write_stream(std::FILE* stream, std::string_view text);

}  // namespace ombrel_cli
