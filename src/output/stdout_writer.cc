/*
 * Sends every write through write_flushed on the given stream and turns a failure into an io
 * OmbrelCliError that carries the underlying error; the stdout and stderr functions are thin
 * wrappers.
 */
#include "output/stdout_writer.h"

#include "base/fd_write.h"

namespace ombrel_cli {

CliResult<> write_stream(std::FILE* stream, std::string_view text) {
  if (auto written = write_flushed(stream, text); !written) {
    return std::unexpected(OmbrelCliError::io(std::move(written.error())));
  }
  return {};
}

CliResult<> write_stdout(std::string_view text) { return write_stream(stdout, text); }

CliResult<> write_stderr(std::string_view text) { return write_stream(stderr, text); }

}  // namespace ombrel_cli
