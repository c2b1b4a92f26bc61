#include "base/file_read.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ombrel_cli {

std::expected<std::string, IoError> read_fd_to_end(int fd) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open()) return std::unexpected(IoError::last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_os(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::custom(kNotRegularFileText));
  return read_fd_to_end(fd.get());
}

}  // namespace ombrel_cli
