// The checks that keep a checkout from writing to, removing or creating an
// entry that is, on disk, the same file as the `.git` or `.vz` entry of its
// directory (however the path is spelled), and the removal and probing of
// the entry at a path.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "vz_lib/working_copy_records.h"

namespace vz_lib::local_working_copy {

// A checkout failure of the system call behind `message`.
std::unexpected<CheckoutError> checkout_failure(std::string message, std::error_code code);

// Device and inode of a disk entry.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The entry's own identity (a final link not followed); none when nothing
// is there.
std::expected<std::optional<FileIdentity>, std::error_code> file_identity_from_symlink_path(
    const std::filesystem::path& path);
// Refuses an existing entry that is its directory's `.git` or `.vz`.
std::expected<void, CheckoutError> reject_reserved_existing_path(const std::filesystem::path& path);
std::expected<void, CheckoutError> reject_reserved_existing_file_identity(const FileIdentity& identity,
                                                                          const std::filesystem::path& path);
// True when nothing was at the path and a new entry may be made there (the
// probe file it creates is removed again); false when something is there.
std::expected<bool, CheckoutError> can_create_new_file(const std::filesystem::path& path);
// True when an entry was removed; false when nothing was there or it is a
// directory (left alone).
std::expected<bool, CheckoutError> remove_old_file(const std::filesystem::path& path);
// True when the (empty) directory was removed; false when it is missing or
// still holds files.
std::expected<bool, CheckoutError> remove_old_submodule_dir(const std::filesystem::path& path);

}  // namespace vz_lib::local_working_copy
