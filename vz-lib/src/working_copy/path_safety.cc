/*
 * Keeps checkout from writing or removing a path that is the same filesystem entry as a ".git" or
 * ".vz" beside it, by comparing device and inode numbers taken with lstat. can_create_new_file and
 * remove_old_file run this check before touching the path, while remove_old_submodule_dir removes
 * only empty directories. Failures become a CheckoutError with the system error as cause.
 */
#include "working_copy/path_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/invariant.h"
#include "util/last_error.h"
#include "vz_lib/backend.h"

namespace vz_lib::local_working_copy {

namespace {

constexpr const char* kReservedNames[] = {".git", ".vz"};

// Device plus inode identifies one filesystem entry, whatever name reaches it.
FileIdentity identity_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

}  // namespace

std::unexpected<CheckoutError> checkout_failure(std::string message, std::error_code code) {
  return std::unexpected(CheckoutError::other(std::move(message), backend::system_error(code)));
}

std::expected<std::optional<FileIdentity>, std::error_code> file_identity_from_symlink_path(
    const std::filesystem::path& path) {
  // lstat does not follow symlinks, so a symlink is identified as itself. A missing path gives
  // nullopt rather than an error.
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return identity_of(status);
  if (errno == ENOENT) return std::nullopt;
  return std::unexpected(last_error());
}

std::expected<void, CheckoutError> reject_reserved_existing_path(const std::filesystem::path& path) {
  auto identity = file_identity_from_symlink_path(path);
  if (!identity) return checkout_failure("Failed to validate path " + path.string(), identity.error());
  // Nothing exists at the path, so there is nothing to collide with.
  if (!*identity) return {};
  return reject_reserved_existing_file_identity(**identity, path);
}

std::expected<void, CheckoutError> reject_reserved_existing_file_identity(const FileIdentity& identity,
                                                                          const std::filesystem::path& path) {
  // The reserved names are looked up in the path's own parent directory.
  if (!path.has_parent_path()) invariant_failed("content path shouldn't be root");
  const std::filesystem::path parent = path.parent_path();
  for (const char* name : kReservedNames) {
    auto reserved = file_identity_from_symlink_path(parent / name);
    if (!reserved) return checkout_failure("Failed to validate path " + path.string(), reserved.error());
    // Any name the filesystem resolves to the same entry as ".git" or ".vz" is refused.
    if (*reserved && **reserved == identity) return std::unexpected(CheckoutError::reserved_path(path, name));
  }
  return {};
}

std::expected<bool, CheckoutError> can_create_new_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes the open fail if anything already exists at the path, a dangling symlink
    // included. Interrupted opens are retried.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // For errors other than EEXIST, a successful lstat shows that something exists there after
    // all. If lstat also fails, that error is returned.
    if (errno != EEXIST) {
      struct stat status;
      if (::lstat(path.c_str(), &status) != 0) return checkout_failure("Failed to stat " + path.string(), last_error());
    }
    if (auto checked = reject_reserved_existing_path(path); !checked) return std::unexpected(checked.error());
    // An existing path cannot be created anew, so false is returned once the path is shown not to
    // be reserved.
    return false;
  }
  struct stat status;
  const bool stated = ::fstat(fd, &status) == 0;
  const std::error_code stat_error = stated ? std::error_code() : last_error();
  ::close(fd);
  // After the probe file has been created, each failure path removes it before returning.
  if (!stated) {
    (void)::unlink(path.c_str());
    return checkout_failure("Failed to validate path " + path.string(), stat_error);
  }
  if (auto checked = reject_reserved_existing_file_identity(identity_of(status), path); !checked) {
    (void)::unlink(path.c_str());
    return std::unexpected(checked.error());
  }
  // The probe file only tests the name. true means the path was free and is free again.
  if (::unlink(path.c_str()) != 0) {
    return checkout_failure("Failed to remove temporary file " + path.string(), last_error());
  }
  return true;
}

std::expected<bool, CheckoutError> remove_old_file(const std::filesystem::path& path) {
  if (auto checked = reject_reserved_existing_path(path); !checked) return std::unexpected(checked.error());
  // A missing file gives false, and so does a directory at the path, rather than an error.
  if (::unlink(path.c_str()) == 0) return true;
  const std::error_code removal = last_error();
  if (removal == std::errc::no_such_file_or_directory) return false;
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return false;
  return checkout_failure("Failed to remove file " + path.string(), removal);
}

std::expected<bool, CheckoutError> remove_old_submodule_dir(const std::filesystem::path& path) {
  // Only an empty directory is removed; a missing or non-empty one gives false.
  if (::rmdir(path.c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTEMPTY) return false;
  return checkout_failure("Failed to remove submodule directory " + path.string(), last_error());
}

}  // namespace vz_lib::local_working_copy
