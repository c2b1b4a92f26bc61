// The "local" working copy: its state lives in a state directory beside the
// files (in a workspace, `.vz/working_copy/`): the `checkout` record, the
// `tree_state` record and, while locked, `working_copy.lock`.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vz_lib/checkout_state.h"
#include "vz_lib/lock.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/tree_state_settings.h"
#include "vz_lib/working_copy.h"

namespace vz_lib::local_working_copy {

class TreeState;
using working_copy::WorkingCopyStateError;

class LocalWorkingCopy final : public working_copy::WorkingCopy {
 public:
  static constexpr std::string_view kName = "local";

  // Saves the checkout record, reads the settings, then saves an empty tree
  // state. "Failed to write checkout state", "Failed to read the tree state
  // settings" (the checkout record stays), "Failed to initialize working copy
  // state". Checkouts and resets hand their notices to `notices`.
  static std::expected<std::unique_ptr<LocalWorkingCopy>, WorkingCopyStateError> init(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, op_store::OperationId operation_id,
      op_store::WorkspaceNameBuf workspace_name, const settings::UserSettings& user_settings,
      NoticeSink notices = {});
  // Reads the checkout record and the settings; the tree state is read on
  // first use, so a damaged one does not fail the load.
  static std::expected<std::unique_ptr<LocalWorkingCopy>, WorkingCopyStateError> load(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, const settings::UserSettings& user_settings, NoticeSink notices = {});

  LocalWorkingCopy(std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
                   std::filesystem::path state_path, CheckoutState checkout_state, TreeStateSettings settings,
                   std::unique_ptr<TreeState> tree_state, NoticeSink notices = {});
  ~LocalWorkingCopy() override;

  const std::type_info& type_id() const override { return typeid(LocalWorkingCopy); }
  std::string_view name() const override { return kName; }
  const op_store::WorkspaceNameBuf& workspace_name() const override { return checkout_state_.workspace_name; }
  const op_store::OperationId& operation_id() const override { return checkout_state_.operation_id; }
  std::expected<const merged_tree::MergedTree*, WorkingCopyStateError> tree() const override;
  std::expected<const std::vector<RepoPathBuf>*, WorkingCopyStateError> sparse_patterns() const override;
  std::expected<std::unique_ptr<working_copy::LockedWorkingCopy>, WorkingCopyStateError> start_mutation()
      const override;

  const std::filesystem::path& working_copy_path() const { return working_copy_path_; }
  const std::filesystem::path& state_path() const { return state_path_; }
  const TreeStateSettings& tree_state_settings() const { return settings_; }

  // The recorded state, read from `tree_state` on first use ("Failed to read
  // working copy state"); a failed read leaves it unread, so the next call
  // reads the file again.
  std::expected<TreeState*, WorkingCopyStateError> tree_state() const;

 private:
  friend class LockedLocalWorkingCopy;

  std::shared_ptr<const store::Store> store_;
  std::filesystem::path working_copy_path_;
  std::filesystem::path state_path_;
  CheckoutState checkout_state_;
  TreeStateSettings settings_;
  mutable std::unique_ptr<TreeState> tree_state_;  // null until first needed
  NoticeSink notices_;
};

class LockedLocalWorkingCopy final : public working_copy::LockedWorkingCopy {
 public:
  LockedLocalWorkingCopy(std::unique_ptr<LocalWorkingCopy> wc, merged_tree::MergedTree old_tree,
                         lock::FileLock lock);
  ~LockedLocalWorkingCopy() override;

  const std::type_info& type_id() const override { return typeid(LockedLocalWorkingCopy); }
  const op_store::OperationId& old_operation_id() const override { return old_operation_id_; }
  const merged_tree::MergedTree& old_tree() const override { return old_tree_; }

  std::expected<std::pair<merged_tree::MergedTree, SnapshotStats>, SnapshotError> snapshot(
      const SnapshotOptions& options) override;
  std::expected<CheckoutStats, CheckoutError> check_out(const commit::Commit& commit) override;
  void rename_workspace(op_store::WorkspaceNameBuf new_name) override { new_workspace_name_ = std::move(new_name); }
  std::expected<void, ResetError> reset(const commit::Commit& commit) override;
  std::expected<void, ResetError> recover(const commit::Commit& commit) override;
  std::expected<const std::vector<RepoPathBuf>*, WorkingCopyStateError> sparse_patterns() const override {
    return wc_->sparse_patterns();
  }
  std::expected<CheckoutStats, CheckoutError> set_sparse_patterns(std::vector<RepoPathBuf> new_patterns) override;
  // A recorded tree that differs from old_tree while nothing marked the state
  // changed (left by a failed recover) fails with "Working copy state changed
  // without being recorded" and writes nothing.
  std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError> finish(
      op_store::OperationId operation_id) && override;

 private:
  std::unique_ptr<LocalWorkingCopy> wc_;
  op_store::OperationId old_operation_id_;
  merged_tree::MergedTree old_tree_;
  bool tree_state_dirty_ = false;
  std::optional<op_store::WorkspaceNameBuf> new_workspace_name_;
  std::optional<lock::FileLock> lock_;  // released by finish, or with this object
};

class LocalWorkingCopyFactory final : public working_copy::WorkingCopyFactory {
 public:
  std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError> init_working_copy(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, op_store::OperationId operation_id,
      op_store::WorkspaceNameBuf workspace_name, const settings::UserSettings& user_settings,
      NoticeSink notices = {}) const override;
  std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError> load_working_copy(
      std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
      std::filesystem::path state_path, const settings::UserSettings& user_settings,
      NoticeSink notices = {}) const override;
};

}  // namespace vz_lib::local_working_copy
