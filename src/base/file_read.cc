#include "base/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ombrel_cli {

namespace {

// read_fd_to_end, stopping as soon as more than `max_bytes` were read. Reads
// straight into the string, first `expected + 1` bytes of room (a regular
// file's stated size, so its end shows in the second read without a copy),
// then twice the room each time it fills: no buffer on the stack, whose
// untouched pages would each cost a fault on a short start.
std::expected<std::string, IoError> read_fd_up_to(int fd, size_t max_bytes, size_t expected) {
  constexpr size_t kFirstRoom = 4096;
  std::string bytes;
  bytes.resize(expected != 0 && expected < max_bytes ? expected + 1 : kFirstRoom);
  size_t used = 0;
  while (used <= max_bytes) {
    if (used == bytes.size()) bytes.resize(std::max(kFirstRoom, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

std::expected<std::string, IoError> read_fd_to_end(int fd, size_t expected_size) {
  return read_fd_up_to(fd, std::string().max_size(), expected_size);
}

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
  auto bytes = read_fd_up_to(fd.get(), kOwnFileMaxBytes, static_cast<size_t>(st.st_size));
  if (bytes && bytes->size() > kOwnFileMaxBytes) return too_large();
  return bytes;
}

}  // namespace ombrel_cli
