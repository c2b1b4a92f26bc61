// The inter-process lock file that serialises writers of the operation heads,
// the index and table stores and the working copy.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vz_lib::lock {

// A failure to take a lock. Displays as "{message}: {path}"; `err` is the
// cause. `message` is one of kOpenFailed, kLockFailed, kStatFailed.
struct FileLockError {
  static constexpr const char* kOpenFailed = "Failed to open lock file";
  static constexpr const char* kLockFailed = "Failed to lock lock file";
  static constexpr const char* kStatFailed = "failed to stat lock file";

  std::string message;
  std::filesystem::path path;
  std::error_code err;

  std::string display() const;
};

// A held exclusive flock on a lock file. Other processes and other threads
// of this one (each taking its own handle) wait in lock_inner until the
// holder drops it. Dropping deletes the lock file and only then unlocks, so a
// waiter that wakes on the unlinked file starts again on a fresh one: at any
// time at most one holder has the file that the path names.
class FileLock {
 public:
  // Opens or creates `path` (mode 0666 before the umask, truncated), takes
  // LOCK_EX waiting without time-out, and starts again whenever the locked
  // file was unlinked meanwhile or its handle went stale. A failure closes
  // the file; a file it created stays, empty and unlocked.
  static std::expected<FileLock, FileLockError> lock_inner(std::filesystem::path path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  const std::filesystem::path& path() const { return path_; }
  // The descriptor that holds the lock.
  int fd() const { return fd_; }

 private:
  FileLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_;
};

}  // namespace vz_lib::lock
