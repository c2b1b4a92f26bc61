#include "ombrel/settings/value_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/terminal_echo.h"
#include "base/text_input.h"
#include "base/utf8.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {
namespace {

// One line from standard input, its line end included when there is one.
CliResult<std::string> read_line() {
  std::string line;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
    if (n == 0) return line;
    line.push_back(c);
    if (c == '\n') return line;
  }
}

CliResult<std::string> prompt_on_terminal(std::string_view name) {
  CliResult<std::string> line;
  {
    // Echo goes off before the prompt shows, so nothing typed as soon as it
    // appears can reach the screen.
    EchoSuppressed hidden(STDIN_FILENO);
    if (auto shown = write_stderr(fmt::format("Value for {}: ", name)); !shown) return std::unexpected(shown.error());
    line = read_line();
    // The user's Enter was not echoed either.
    if (hidden.active()) {
      if (auto ended = write_stderr("\n"); !ended && line) return std::unexpected(ended.error());
    }
  }
  if (!line) return line;
  std::string value = without_final_line_end(std::move(*line));
  if (auto bad = check_utf8(value)) return std::unexpected(OmbrelCliError::utf8(std::move(value), *bad));
  return value;
}

}  // namespace

std::string without_final_line_end(std::string text) {
  if (!text.ends_with('\n')) return text;
  text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

CliResult<std::string> read_value_from_stdin(std::string_view name) {
  if (::isatty(STDIN_FILENO)) return prompt_on_terminal(name);
  auto text = read_stdin_text();
  if (!text) return std::unexpected(OmbrelCliError::io(std::move(text.error())));
  return without_final_line_end(std::move(*text));
}

}  // namespace ombrel_cli::ombrel
