// The JSON output path every data command shares.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli {

// Writes `value` to standard output as pretty JSON (two-space indentation,
// members in byte order of their keys) followed by one line feed. A value
// nested deeper than kMaxJsonDepth levels is a JsonError ("recursion limit
// exceeded") and nothing is written; a failed write is an IoError.
CliResult<> print_json(const nlohmann::json& value);

}  // namespace ombrel_cli
