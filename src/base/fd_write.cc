/*
 * Writes a whole byte range, either to a descriptor or through a stdio stream that is flushed at
 * once, and returns any failure as an IoError carrying its errno.
 */
#include "base/fd_write.h"

#include <cerrno>

#include <unistd.h>

namespace ombrel_cli {

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    // A short write leaves the rest of the bytes for the next round of the loop.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, IoError> write_flushed(std::FILE* stream, std::string_view bytes) {
  // errno is cleared first, so a failure that sets none can be told apart and reported as EIO.
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  const bool flushed = std::fflush(stream) == 0;
  if (written && flushed) return {};
  const int error = errno != 0 ? errno : EIO;
  // Clearing the stream's error flag lets later writes on it be judged on their own.
  std::clearerr(stream);
  return std::unexpected(IoError::from_os(error));
}

}  // namespace ombrel_cli
