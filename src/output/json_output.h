// The JSON output path every data command shares.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_writer.h"
#include "error.h"

namespace ombrel_cli {

// Writes `value` to standard output as pretty JSON (two-space indentation,
// members in byte order of their keys) followed by one line feed. A value
// nested deeper than kMaxJsonDepth levels is a JsonError ("recursion limit
// exceeded") and nothing is written; a failed write is an IoError.
// On a terminal, C1 controls (U+0080..U+009F) and DEL in strings, which
// JSON allows raw, are written as \u escapes of the same value.
CliResult<> print_json(const nlohmann::json& value);

// print_json of the value of `text` (a text parse_json accepts) with the
// strings `rewrite` picks rewritten (see json_text_pretty_to), written from
// the text without building the value.
CliResult<> print_json_text(std::string_view text, const JsonStringRewrite* rewrite = nullptr);

// `text` (JSON text as the JSON writer makes it) with every DEL and every
// UTF-8 encoded U+0080..U+009F written as a lower-case \u00xx escape; other
// bytes unchanged. Those characters only occur inside strings, so the result
// reads back to the same value.
std::string json_text_for_terminal(std::string_view text);

}  // namespace ombrel_cli
