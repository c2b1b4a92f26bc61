/*
 * Chooses how Markdown reaches standard output. print_markdown checks whether stdout is a
 * terminal, reads its width, and asks for the background luma only when colour is on.
 * markdown_output_text then renders the text, makes its control characters visible, or passes it
 * through unchanged, and write_stdout sends the result.
 */
#include "output/markdown_output.h"

#include <unistd.h>

#include <algorithm>

#include "display/color.h"
#include "display/display_text.h"
#include "markdown/render.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli {

namespace {

constexpr size_t kMinWidth = 20;

}  // namespace

size_t markdown_width(bool terminal, std::optional<unsigned> columns) {
  if (!terminal || !columns || *columns < 2) return kDefaultWidth;
  // Integer four fifths: 99 columns give 79, and 10 give 8, which is raised to 20.
  return std::max<size_t>(static_cast<size_t>(*columns) * 4 / 5, kMinWidth);
}

std::string markdown_output_text(std::string_view text, bool color, bool terminal, size_t width, bool light) {
  std::string out;
  if (color) {
    out = markdown::render(text, width, light);
  } else if (terminal) {
    out = visible_controls(text);
  } else {
    out = std::string(text);
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

CliResult<> print_markdown(std::string_view text) {
  const bool terminal = is_terminal(STDOUT_FILENO);
  const bool color = color_enabled(terminal);
  const size_t width = markdown_width(terminal, terminal ? terminal_columns(STDOUT_FILENO) : std::nullopt);
  bool light = false;
  if (color) {
    const std::optional<double> luma = query_background_luma();
    // A terminal that does not answer the query counts as a dark background.
    light = luma && *luma > kLightBackgroundLuma;
  }
  return write_stdout(markdown_output_text(text, color, terminal, width, light));
}

}  // namespace ombrel_cli
