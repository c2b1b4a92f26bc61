// The Linux implementation of the lock file, over flock(2).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/text_util.h"
#include "vz_lib/lock.h"

namespace vz_lib::lock {
namespace {

FileLockError error(const char* message, std::filesystem::path path) {
  return FileLockError{message, std::move(path), std::error_code(errno, std::generic_category())};
}

}  // namespace

std::string FileLockError::display() const {
  return message + ": " + to_lossy_utf8(path.native());
}

std::expected<FileLock, FileLockError> FileLock::lock_inner(std::filesystem::path path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(error(FileLockError::kOpenFailed, std::move(path)));
    if (::flock(fd, LOCK_EX) != 0) {
      auto e = error(FileLockError::kLockFailed, std::move(path));
      ::close(fd);
      return std::unexpected(std::move(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      if (errno == ESTALE) {
        ::close(fd);
        continue;
      }
      auto e = error(FileLockError::kStatFailed, std::move(path));
      ::close(fd);
      return std::unexpected(std::move(e));
    }
    if (st.st_nlink == 0) {
      // The previous holder deleted the file while we waited on it; the file
      // that the path names now is a different one.
      ::close(fd);
      continue;
    }
    return FileLock(std::move(path), fd);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  // Delete first, unlock second: see the class comment.
  ::unlink(path_.c_str());
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace vz_lib::lock
