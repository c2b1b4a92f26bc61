// The human output path: a JSON value rendered as terminal text on standard
// output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli {

// Renders `value` (see render_human) for standard output and writes it with
// one final line feed. Colour follows color_enabled; tables get four fifths
// of the terminal's columns, or 120 columns for pipes and tiny or unknown
// terminals; relative times count from now. An IoError when the text cannot
// be written (a closed pipe's among them, which the main body keeps quiet).
CliResult<> print_human_with_root_title(const nlohmann::json& value,
                                        std::optional<std::string> root_title = std::nullopt);

// The table width for an output that is (or is not) a terminal with
// `columns` columns: 120 unless it is a terminal of 2 or more columns, else
// four fifths of them rounded down (100 columns give 80).
size_t human_render_width(bool terminal, std::optional<unsigned> columns);

// The status dashboard's closing tip: an empty line, then
// "Tip: Run `omb repo context` to get more info about the current repo."
// (the command green instead of in backticks with colour on).
std::string status_tip_text(bool color);

// Writes status_tip_text for standard output and flushes; an IoError when
// that fails.
CliResult<> print_status_tip();

}  // namespace ombrel_cli
