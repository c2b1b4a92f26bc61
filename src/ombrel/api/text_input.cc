/*
 * Reads a whole file or standard input through POSIX read into a string; the text readers then
 * refuse content that check_utf8 flags, with a custom IoError.
 */
#include "ombrel/api/text_input.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/utf8.h"

namespace ombrel_cli::ombrel::api {

namespace {

std::expected<std::string, IoError> read_all_bytes(int fd) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::expected<std::string, IoError> as_text(std::expected<std::string, IoError> bytes) {
  // An earlier read error passes through unchanged; only bytes actually read are checked.
  if (bytes && check_utf8(*bytes)) {
    return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
  }
  return bytes;
}

}  // namespace

std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  // The descriptor is closed after reading whether or not the read failed.
  auto bytes = read_all_bytes(fd);
  ::close(fd);
  return bytes;
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  return as_text(read_file_bytes(path));
}

std::expected<std::string, IoError> read_stdin_text() { return as_text(read_all_bytes(STDIN_FILENO)); }

}  // namespace ombrel_cli::ombrel::api
