/*
 * Writes one line to standard output, passing the text through visible_controls only when standard
 * output is a terminal, so piped output keeps its bytes.
 */
#include "ombrel/server_text.h"

#include <unistd.h>

#include <string>

#include "output/display_text.h"
#include "output/stdout_writer.h"
#include "output/terminal_query.h"

namespace ombrel_cli::ombrel {

CliResult<> print_text_line(std::string_view text) {
  std::string line = is_terminal(STDOUT_FILENO) ? visible_controls(text) : std::string(text);
  line += '\n';
  return write_stdout(line);
}

}  // namespace ombrel_cli::ombrel
