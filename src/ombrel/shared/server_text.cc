/*
 * Writes one line of outside text to standard output, made terminal-safe by outside_text_for when
 * standard output is a terminal.
 */
#include "ombrel/shared/server_text.h"

#include <unistd.h>

#include <string>

#include "output/outside_text.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {

CliResult<> print_text_line(std::string_view text) {
  std::string line = outside_text_for(STDOUT_FILENO, text);
  line += '\n';
  return write_stdout(line);
}

}  // namespace ombrel_cli::ombrel
