#include "base/file_read.h"

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ombrel_cli {

namespace {

// read_fd_to_end, stopping as soon as more than `max_bytes` were read.
std::expected<std::string, IoError> read_fd_up_to(int fd, size_t max_bytes) {
  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() <= max_bytes) {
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

}  // namespace

std::expected<std::string, IoError> read_fd_to_end(int fd) { return read_fd_up_to(fd, std::string().max_size()); }

std::string own_file_too_large_text(const std::filesystem::path& path) {
  return fmt::format("{} is larger than {} bytes, the most omb reads of its own files", path.string(),
                     kOwnFileMaxBytes);
}

std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open()) return std::unexpected(IoError::last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_os(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::custom(kNotRegularFileText));
  // The stated size refuses a large file at once; the bounded read, one that
  // grows while it is read.
  const auto too_large = [&] { return std::unexpected(IoError::custom(own_file_too_large_text(path))); };
  if (static_cast<uint64_t>(st.st_size) > kOwnFileMaxBytes) return too_large();
  auto bytes = read_fd_up_to(fd.get(), kOwnFileMaxBytes);
  if (bytes && bytes->size() > kOwnFileMaxBytes) return too_large();
  return bytes;
}

}  // namespace ombrel_cli
