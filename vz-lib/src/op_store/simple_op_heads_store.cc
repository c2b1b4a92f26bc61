/*
 * Records the current operation heads as empty files in a "heads" directory, one file per head
 * named by the id's hex. update_op_heads creates the new head's file before unlinking the old
 * ones, so a failure part way leaves extra heads rather than none. get_op_heads lists the
 * directory back into sorted ids and skips names that are not hex ids. lock takes a file lock on
 * "lock" in the same directory. Failures come back as OpHeadsStoreError values with a path or
 * system error as their cause.
 */
#include "util/last_error.h"
#include "vz_lib/simple_op_heads_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "op_store/path_errors.h"
#include "util/text_util.h"
#include "vz_lib/backend.h"
#include "vz_lib/lock.h"

namespace vz_lib::simple_op_heads_store {
namespace {

using op_heads_store::OpHeadsStoreError;
using op_heads_store::OpHeadsStoreResult;
using op_store::OperationId;

// The lock file sits beside the head files; "lock" is not hex, so listing the heads skips it.
constexpr std::string_view kLockFileName = "lock";

// Holds the file lock for as long as it lives; the locking test shows that releasing it lets a
// waiting process in and removes the lock file.
class SimpleOpHeadsStoreLock final : public op_heads_store::OpHeadsStoreLock {
 public:
  explicit SimpleOpHeadsStoreLock(lock::FileLock lock) : lock_(std::move(lock)) {}

 private:
  lock::FileLock lock_;
};

// Adapts a lock failure to the error chain: its display text is the message, and the system error
// of its code is the source.
class FileLockFailure final : public Error {
 public:
  explicit FileLockFailure(lock::FileLockError error) : error_(std::move(error)) {}
  std::string message() const override { return error_.display(); }
  ErrorPtr source() const override { return backend::system_error(error_.err); }

 private:
  lock::FileLockError error_;
};

}  // namespace

std::unique_ptr<SimpleOpHeadsStore> SimpleOpHeadsStore::load(const std::filesystem::path& store_path) {
  // Heads live in store_path/"heads"; the directory is not created here.
  return std::unique_ptr<SimpleOpHeadsStore>(new SimpleOpHeadsStore(store_path / "heads"));
}

OpHeadsStoreResult<void> SimpleOpHeadsStore::update_op_heads(std::span<const OperationId> old_ids,
                                                             const OperationId& new_id) const {
  // The file's contents are never read; only the existence of a file named by the id's hex records
  // a head.
  const auto new_path = dir_ / new_id.hex();
  // O_CREAT with O_TRUNC creates the file, or empties it if the head is already recorded.
  const int fd = ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(OpHeadsStoreError::write(new_id, op_store::path_error(new_path, last_error())));
  ::close(fd);
  for (const auto& old_id : old_ids) {
    // Skips the new id if it is also among the old ones, so the file just created is not unlinked.
    if (old_id == new_id) continue;
    const auto old_path = dir_ / old_id.hex();
    // A missing old file (ENOENT) is ignored. Any other unlink failure returns at once, leaving
    // the new head and any later old heads in place.
    if (::unlink(old_path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(OpHeadsStoreError::write(new_id, op_store::path_error(old_path, last_error())));
    }
  }
  return {};
}

OpHeadsStoreResult<std::vector<OperationId>> SimpleOpHeadsStore::get_op_heads() const {
  auto names = file_util::list_dir_names(dir_);
  if (!names) return std::unexpected(OpHeadsStoreError::read(backend::system_error(names.error())));
  std::vector<OperationId> heads;
  for (const std::string& name : *names) {
    // A non-UTF-8 name fails the whole listing, while a name that is valid text but not a hex id
    // is only skipped.
    if (!is_valid_utf8(name)) {
      return std::unexpected(OpHeadsStoreError::read(
          make_error(fmt::format("Non-utf8 in op head file name: {}", debug_quote_bytes(name)))));
    }
    // Names that do not parse as hex ids are skipped, such as "lock" and the odd-length "abc" in
    // the tests.
    if (auto id = OperationId::try_from_hex(name)) heads.push_back(std::move(*id));
  }
  // A directory with no head files is reported as a corrupt repository, not as an empty result.
  if (heads.empty()) return std::unexpected(OpHeadsStoreError::read(make_error("Corrupt repository: no head operation")));
  // Sorting makes the order independent of the order of directory entries.
  std::stable_sort(heads.begin(), heads.end());
  return heads;
}

OpHeadsStoreResult<std::unique_ptr<op_heads_store::OpHeadsStoreLock>> SimpleOpHeadsStore::lock() const {
  // Waits until the lock is free; the test shows a second lock blocking until the first is
  // released.
  auto lock = lock::FileLock::lock_inner(dir_ / kLockFileName);
  if (!lock) return std::unexpected(OpHeadsStoreError::lock(std::make_shared<FileLockFailure>(std::move(lock.error()))));
  return std::make_unique<SimpleOpHeadsStoreLock>(std::move(*lock));
}

std::string SimpleOpHeadsStore::debug_string() const {
  return fmt::format("SimpleOpHeadsStore {{ dir: {} }}", debug_quote(dir_.string()));
}

}  // namespace vz_lib::simple_op_heads_store
