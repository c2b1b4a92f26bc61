/*
 * Prints human-rendered JSON and the repository-context tip to stdout. Each print checks whether
 * stdout is a terminal and derives the width, colour and current time for render_human from that.
 */
#include "output/human_output.h"

#include <unistd.h>

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "display/color.h"
#include "output/human_renderer.h"
#include "output/palette.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli {

// Uses four fifths of the terminal width, so 100 columns render at 80. A pipe, an unknown width,
// or fewer than 2 columns falls back to kDefaultWidth.
size_t human_render_width(bool terminal, std::optional<unsigned> columns) {
  if (!terminal || !columns || *columns < 2) return kDefaultWidth;
  return static_cast<size_t>(*columns) * 4 / 5;
}

CliResult<> print_human_with_root_title(const nlohmann::json& value, std::optional<std::string> root_title) {
  const bool terminal = is_terminal(STDOUT_FILENO);
  const HumanRenderOptions options{
      .width = human_render_width(terminal, terminal ? terminal_columns(STDOUT_FILENO) : std::nullopt),
      .color = color_enabled(terminal),
      .terminal = terminal,
      .now = static_cast<int64_t>(std::time(nullptr)),
  };
  std::string text = render_human(value, std::move(root_title), options);
  // One newline ends the text, added here before the single write.
  text.push_back('\n');
  return write_stdout(text);
}

std::string status_tip_text(bool color) {
  // Without colour, backticks mark the command in place of green.
  const std::string command = color ? Palette(true).green("omb repo context") : "`omb repo context`";
  return fmt::format("\nTip: Run {} to get more info about the current repo.\n", command);
}

CliResult<> print_status_tip() { return write_stdout(status_tip_text(color_enabled(is_terminal(STDOUT_FILENO)))); }

}  // namespace ombrel_cli
