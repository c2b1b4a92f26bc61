// The working copy as the rest of the engine sees it: a factory that creates
// or opens one, the opened working copy (read-only questions, and locking for
// change), and the locked working copy through which every change goes and
// becomes durable at `finish`.
//
// Calling order for a change: load (or init), start_mutation, any number of
// locked operations, then finish with the id of the operation that records
// the change, or drop the locked working copy to abandon it (files already
// written on disk stay).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vz_lib/notice_sink.h"
#include "vz_lib/op_store.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/working_copy_error.h"
#include "vz_lib/working_copy_records.h"

namespace vz_lib::store {
class Store;
}
namespace vz_lib::settings {
class UserSettings;
}
namespace vz_lib::commit {
class Commit;
}
namespace vz_lib::merged_tree {
class MergedTree;
}

namespace vz_lib::working_copy {

using local_working_copy::CheckoutError;
using local_working_copy::CheckoutStats;
using local_working_copy::ResetError;
using local_working_copy::SnapshotError;
using local_working_copy::SnapshotOptions;
using local_working_copy::SnapshotStats;

class LockedWorkingCopy;

// An opened working copy. Used by one thread at a time.
class WorkingCopy {
 public:
  virtual ~WorkingCopy() = default;

  // The concrete type, so that a holder can recover the implementation.
  virtual const std::type_info& type_id() const = 0;
  // The kind name ("local").
  virtual std::string_view name() const = 0;
  virtual const op_store::WorkspaceNameBuf& workspace_name() const = 0;
  virtual const op_store::OperationId& operation_id() const = 0;
  // The tree recorded as checked out; the recorded state is read on first
  // use. The pointer stays valid while this working copy lives.
  virtual std::expected<const merged_tree::MergedTree*, WorkingCopyStateError> tree() const = 0;
  virtual std::expected<const std::vector<repo_path::RepoPathBuf>*, WorkingCopyStateError> sparse_patterns()
      const = 0;
  // Takes the working copy's inter-process lock (waiting for another holder)
  // and reads the recorded state afresh under it. This working copy is left
  // as it was.
  virtual std::expected<std::unique_ptr<LockedWorkingCopy>, WorkingCopyStateError> start_mutation() const = 0;
};

// A working copy held under its lock; its changes are kept in memory until
// finish. Dropping it without finish releases the lock and writes nothing.
class LockedWorkingCopy {
 public:
  virtual ~LockedWorkingCopy() = default;

  virtual const std::type_info& type_id() const = 0;
  // The operation id and the tree as they were when the lock was taken.
  virtual const op_store::OperationId& old_operation_id() const = 0;
  virtual const merged_tree::MergedTree& old_tree() const = 0;

  // Records the files on disk as a new tree; returns it with the report.
  virtual std::expected<std::pair<merged_tree::MergedTree, SnapshotStats>, SnapshotError> snapshot(
      const SnapshotOptions& options) = 0;
  // Writes the commit's tree onto disk.
  virtual std::expected<CheckoutStats, CheckoutError> check_out(const commit::Commit& commit) = 0;
  // The workspace's new name, written at finish.
  virtual void rename_workspace(op_store::WorkspaceNameBuf new_name) = 0;
  // Records the commit's tree as checked out without touching files.
  virtual std::expected<void, ResetError> reset(const commit::Commit& commit) = 0;
  // Forgets every recorded file state, then resets to the commit's tree.
  virtual std::expected<void, ResetError> recover(const commit::Commit& commit) = 0;
  virtual std::expected<const std::vector<repo_path::RepoPathBuf>*, WorkingCopyStateError> sparse_patterns()
      const = 0;
  // Writes the files that enter the new patterns, removes those that leave.
  virtual std::expected<CheckoutStats, CheckoutError> set_sparse_patterns(
      std::vector<repo_path::RepoPathBuf> new_patterns) = 0;
  // Saves what changed (the recorded state before the checkout record) and
  // releases the lock, on every path. Returns the working copy as it now is;
  // this object is spent afterwards.
  virtual std::expected<std::unique_ptr<WorkingCopy>, WorkingCopyStateError> finish(
      op_store::OperationId operation_id) && = 0;
};

// Creates or opens a working copy of one kind. `notices` receives the lines
// its changes have for the user (a git submodule left alone); without it
// they are dropped.
class WorkingCopyFactory {
 public:
  virtual ~WorkingCopyFactory() = default;

  // A new working copy recorded in `state_path` (which must exist) at the
  // given operation, with an empty tree.
  virtual std::expected<std::unique_ptr<WorkingCopy>, WorkingCopyStateError> init_working_copy(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, op_store::OperationId operation_id,
      op_store::WorkspaceNameBuf workspace_name, const settings::UserSettings& user_settings,
      NoticeSink notices = {}) const = 0;
  // The working copy recorded in `state_path`.
  virtual std::expected<std::unique_ptr<WorkingCopy>, WorkingCopyStateError> load_working_copy(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, const settings::UserSettings& user_settings,
      NoticeSink notices = {}) const = 0;
};

}  // namespace vz_lib::working_copy
