#include "base/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_write.h"
#include "base/random_text.h"

namespace ombrel_cli {

namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kSharedMode = 0644;
constexpr std::string_view kTempPrefix = ".tmp";
constexpr size_t kSuffixLength = 8;
// Name clashes need a random suffix to repeat; a few attempts are plenty.
constexpr int kCreateAttempts = 16;

// Owns the temporary file until it has been renamed into place: closes the
// descriptor and removes the file unless committed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    close_fd();
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }

  std::expected<void, IoError> create(const std::filesystem::path& dir, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
      auto suffix = random_alphanumeric(kSuffixLength);
      if (!suffix) return std::unexpected(suffix.error());
      const std::filesystem::path candidate = dir / (std::string(kTempPrefix) + *suffix);
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = fd;
        path_ = candidate;
        return {};
      }
      if (errno != EEXIST || attempt + 1 == kCreateAttempts) {
        return std::unexpected(IoError::last_os_error());
      }
    }
  }

  std::expected<void, IoError> write_all(std::string_view bytes) { return ombrel_cli::write_all(fd_, bytes); }

  std::expected<void, IoError> sync_and_close() {
    if (::fdatasync(fd_) != 0) return std::unexpected(IoError::last_os_error());
    const int fd = fd_;
    fd_ = -1;
    // A failed close may mean lost data (for example on network file systems).
    if (::close(fd) != 0) return std::unexpected(IoError::last_os_error());
    return {};
  }

  std::expected<void, IoError> rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return std::unexpected(IoError::last_os_error());
    }
    committed_ = true;
    return {};
  }

  // Gives the file the name `target` only where no file has it yet; the
  // temporary name is removed when this object goes.
  std::expected<void, IoError> link_to(const std::filesystem::path& target) {
    if (::link(path_.c_str(), target.c_str()) != 0) return std::unexpected(IoError::last_os_error());
    return {};
  }

 private:
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::filesystem::path path_;
  bool committed_ = false;
};

}  // namespace

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               AtomicWriteOptions options) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  TempFile temp;
  if (auto r = temp.create(dir, options.private_file ? kPrivateMode : kSharedMode); !r) return r;
  if (auto r = temp.write_all(bytes); !r) return r;
  if (auto r = temp.sync_and_close(); !r) return r;
  return options.keep_existing ? temp.link_to(path) : temp.rename_to(path);
}

}  // namespace ombrel_cli
