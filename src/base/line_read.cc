/*
 * Reads a byte at a time up to and including a newline or the end of input; a read error discards
 * the bytes already read.
 */
#include "base/line_read.h"

namespace ombrel_cli {

std::expected<std::string, IoError> read_line_from(std::FILE* in) {
  std::string line;
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) {
      if (std::ferror(in)) return std::unexpected(IoError::last_os_error());
      return line;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') return line;
  }
}

}  // namespace ombrel_cli
