#include "output/stdout_writer.h"

#include <cerrno>
#include <cstdio>

namespace ombrel_cli {

CliResult<> write_stdout(std::string_view text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed) return {};
  const int error = errno != 0 ? errno : EIO;
  std::clearerr(stdout);
  return std::unexpected(OmbrelCliError::io(IoError::from_os(error)));
}

}  // namespace ombrel_cli
