// Markdown text (pull-request bodies, AI answers) on standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli {

// Luma above which a terminal background counts as light.
inline constexpr double kLightBackgroundLuma = 0.6;

// Prints `text` to standard output and flushes it. With colour on
// (color_enabled) it is rendered as terminal Markdown at markdown_width,
// with the light palette when the terminal reports a background luma above
// kLightBackgroundLuma; with colour off it is printed as written. The output
// always ends in exactly the line feed it has or one added. An IoError when
// standard output cannot be written or flushed.
CliResult<> print_markdown(std::string_view text);

// The layout width: 120 unless the output is a terminal of 2 or more
// columns, else four fifths of them, at least 20 (100 give 80, 10 give 20).
size_t markdown_width(bool terminal, std::optional<unsigned> columns);

// What print_markdown writes for `text`: rendered at `width` when `color`
// (`light` picks the palette), else the text itself, with its control
// characters made visible when it goes to a `terminal`; a line feed is
// added when the result is empty or does not end in one.
std::string markdown_output_text(std::string_view text, bool color, bool terminal, size_t width, bool light);

}  // namespace ombrel_cli
