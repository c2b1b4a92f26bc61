#include "base/atomic_file.h"

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_write.h"
#include "base/stale_temps.h"
#include "base/unique_fd.h"

namespace ombrel_cli {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kSharedMode = 0644;
// Name clashes need a random part to repeat; a few attempts are plenty.
constexpr int kNameAttempts = 16;
// Whole writes, each after another save removed our temporary name.
constexpr int kWriteAttempts = 8;
// In omb's own directory, the names earlier versions gave their temporary
// files are omb's too; a minute is far longer than any save takes.
constexpr TempNames kOwnDirectoryTempNames{kSaveTempNames.prefix, kSaveTempNames.random_length, false, ".tmp",
                                           std::chrono::seconds(60)};

// How one attempt at a save ended, when it did not fail.
enum class Placed {
  kDone,       // the new content is at the path
  kNameLost,   // another save removed the temporary name before our rename
  kNoUnnamed,  // unnamed files cannot be made, or not named, here
};

using Attempt = std::expected<Placed, IoError>;

// A name this save gave its new file; removed when this object goes unless
// kept (renamed over the path, or the path itself).
class OwnedName {
 public:
  explicit OwnedName(fs::path path) : path_(std::move(path)) {}
  OwnedName(const OwnedName&) = delete;
  OwnedName& operator=(const OwnedName&) = delete;
  ~OwnedName() {
    if (!kept_) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

bool entry_missing(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::expected<void, IoError> write_and_sync(int fd, std::string_view bytes) {
  if (auto written = write_all(fd, bytes); !written) return written;
  if (::fdatasync(fd) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

// A failed close may mean lost data (for example on network file systems).
std::expected<void, IoError> close_checked(UniqueFd& fd) {
  if (::close(fd.release()) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

// `failure` (the errno of renaming or linking `temp`): the temporary name
// was removed by another save, or a plain error.
Attempt lost_or_failed(int failure, const fs::path& temp) {
  if (failure == ENOENT && entry_missing(temp)) return Placed::kNameLost;
  return std::unexpected(IoError::from_os(failure));
}

Attempt rename_into_place(OwnedName& temp, const fs::path& path) {
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return lost_or_failed(errno, temp.path());
  temp.keep();
  return Placed::kDone;
}

// Gives the unnamed file `fd` the name `target` (EEXIST where it is taken).
// False where the system cannot: without /proc a descriptor has no path to
// link from.
std::expected<bool, IoError> link_unnamed(int fd, const fs::path& target) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  const int failure = errno;
  if (failure == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return false;
  return std::unexpected(IoError::from_os(failure));
}

// The content is written and synced under no name, so a save killed up to
// here leaves nothing; only linking and the rename right after it are the
// moment in which a killed save leaves a named copy.
Attempt write_unnamed(const fs::path& dir, const fs::path& path, std::string_view bytes, mode_t mode,
                      bool keep_existing) {
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!fd.open()) {
    // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel
    // without them, which takes the flag for a directory open.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Placed::kNoUnnamed;
    return std::unexpected(IoError::last_os_error());
  }
  if (auto written = write_and_sync(fd.get(), bytes); !written) return std::unexpected(written.error());

  if (keep_existing) {
    auto linked = link_unnamed(fd.get(), path);
    if (!linked) return std::unexpected(linked.error());
    if (!*linked) return Placed::kNoUnnamed;
    OwnedName placed(path);
    if (auto closed = close_checked(fd); !closed) return std::unexpected(closed.error());
    placed.keep();
    return Placed::kDone;
  }

  // Locked before it has a name, so no other save takes it for a killed
  // one's, whichever process ids it sees.
  auto held = lock_temp_file(fd.get());
  if (!held) return std::unexpected(held.error());
  std::optional<OwnedName> temp;
  for (int attempt = 1; !temp; ++attempt) {
    auto name = new_temp_name();
    if (!name) return std::unexpected(name.error());
    auto linked = link_unnamed(fd.get(), dir / *name);
    if (linked && !*linked) return Placed::kNoUnnamed;
    if (linked) {
      temp.emplace(dir / *name);
    } else if (linked.error().raw_os_error() != EEXIST || attempt == kNameAttempts) {
      return std::unexpected(linked.error());
    }
  }
  if (auto closed = close_checked(fd); !closed) return std::unexpected(closed.error());
  return rename_into_place(*temp, path);
}

// Where there are no unnamed files: the content is written under the
// temporary name, which a killed save leaves for a later save to remove.
Attempt write_named(const fs::path& dir, const fs::path& path, std::string_view bytes, mode_t mode,
                    bool keep_existing) {
  UniqueFd fd;
  std::optional<OwnedName> temp;
  for (int attempt = 1; !temp; ++attempt) {
    auto name = new_temp_name();
    if (!name) return std::unexpected(name.error());
    fd = UniqueFd(::open((dir / *name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.open()) {
      temp.emplace(dir / *name);
    } else if (errno != EEXIST || attempt == kNameAttempts) {
      return std::unexpected(IoError::last_os_error());
    }
  }
  auto held = lock_temp_file(fd.get());
  if (!held) return std::unexpected(held.error());
  if (auto written = write_and_sync(fd.get(), bytes); !written) return std::unexpected(written.error());
  if (auto closed = close_checked(fd); !closed) return std::unexpected(closed.error());
  if (!keep_existing) return rename_into_place(*temp, path);
  // A second name, given only where none exists; the temporary one goes.
  if (::link(temp->path().c_str(), path.c_str()) != 0) return lost_or_failed(errno, temp->path());
  return Placed::kDone;
}

}  // namespace

std::expected<void, IoError> write_file_atomic(const fs::path& path, std::string_view bytes,
                                               AtomicWriteOptions options) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  remove_stale_temps(dir, options.own_directory ? kOwnDirectoryTempNames : kSaveTempNames);
  const mode_t mode = options.private_file ? kPrivateMode : kSharedMode;
  bool unnamed = !options.named_temp_only;
  for (int lost = 0;;) {
    Attempt attempt = unnamed ? write_unnamed(dir, path, bytes, mode, options.keep_existing)
                              : write_named(dir, path, bytes, mode, options.keep_existing);
    if (!attempt) return std::unexpected(attempt.error());
    switch (*attempt) {
      case Placed::kDone:
        return {};
      case Placed::kNoUnnamed:
        unnamed = false;
        break;
      case Placed::kNameLost:
        if (++lost == kWriteAttempts) return std::unexpected(IoError::from_os(ENOENT));
        break;
    }
  }
}

}  // namespace ombrel_cli
