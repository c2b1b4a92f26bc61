/*
 * Implements the local working copy: a checkout record (operation id and workspace name) saved
 * under the state directory, plus a TreeState that is loaded only when first needed. Changes go
 * through start_mutation, which takes a file lock, reloads the checkout record and hands out a
 * LockedLocalWorkingCopy. Its snapshot, check_out, reset, recover and set_sparse_patterns methods
 * change the in-memory TreeState and mark it dirty. finish then writes the tree state and the
 * checkout record and releases the lock, while dropping the locked copy without finish writes
 * neither. The factory forwards to init and load and upcasts the result.
 */
#include "vz_lib/local_working_copy.h"

#include "vz_lib/commit.h"
#include "vz_lib/error_value.h"
#include "vz_lib/matchers.h"
#include "vz_lib/settings.h"
#include "vz_lib/store.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {

namespace {

// Wraps a message and an optional cause into the error type that every working-copy state failure
// returns.
std::unexpected<WorkingCopyStateError> state_error(std::string message, ErrorPtr cause) {
  return std::unexpected(WorkingCopyStateError{std::move(message), std::move(cause)});
}

std::expected<TreeStateSettings, WorkingCopyStateError> read_settings(const settings::UserSettings& user_settings) {
  auto settings = TreeStateSettings::try_from_user_settings(user_settings);
  if (!settings) return state_error("Failed to read the tree state settings", to_error_ptr(std::move(settings.error())));
  return std::move(*settings);
}

// Compares tree ids and their labels only, so no tree contents are read.
bool same_tree(const merged_tree::MergedTree& a, const merged_tree::MergedTree& b) {
  return a.tree_ids_and_labels() == b.tree_ids_and_labels();
}

}  // namespace

LocalWorkingCopy::LocalWorkingCopy(std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
                                   std::filesystem::path state_path, CheckoutState checkout_state,
                                   TreeStateSettings settings, std::unique_ptr<TreeState> tree_state,
                                   NoticeSink notices)
    : store_(std::move(store)),
      working_copy_path_(std::move(working_copy_path)),
      state_path_(std::move(state_path)),
      checkout_state_(std::move(checkout_state)),
      settings_(std::move(settings)),
      tree_state_(std::move(tree_state)),
      notices_(std::move(notices)) {}

LocalWorkingCopy::~LocalWorkingCopy() = default;

// Writes the checkout record first, then validates settings, then saves an empty tree state. A
// settings failure therefore leaves the checkout record on disk without a tree_state file.
std::expected<std::unique_ptr<LocalWorkingCopy>, WorkingCopyStateError> LocalWorkingCopy::init(
    std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
    std::filesystem::path state_path, op_store::OperationId operation_id, op_store::WorkspaceNameBuf workspace_name,
    const settings::UserSettings& user_settings, NoticeSink notices) {
  CheckoutState checkout{std::move(operation_id), std::move(workspace_name)};
  if (auto saved = checkout.save(state_path); !saved) return std::unexpected(std::move(saved.error()));
  auto settings = read_settings(user_settings);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto tree_state = std::make_unique<TreeState>(TreeState::empty(store, working_copy_path, state_path, *settings));
  if (auto saved = tree_state->save(); !saved) {
    return state_error("Failed to initialize working copy state", to_error_ptr(std::move(saved.error())));
  }
  return std::make_unique<LocalWorkingCopy>(std::move(store), std::move(working_copy_path), std::move(state_path),
                                            std::move(checkout), std::move(*settings), std::move(tree_state),
                                            std::move(notices));
}

// Reads only the checkout record and leaves the tree state null. tree_state() loads it on first
// use, so a damaged tree_state file is reported then, not here.
std::expected<std::unique_ptr<LocalWorkingCopy>, WorkingCopyStateError> LocalWorkingCopy::load(
    std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
    std::filesystem::path state_path, const settings::UserSettings& user_settings, NoticeSink notices) {
  auto checkout = CheckoutState::load(state_path);
  if (!checkout) return std::unexpected(std::move(checkout.error()));
  auto settings = read_settings(user_settings);
  if (!settings) return std::unexpected(std::move(settings.error()));
  return std::make_unique<LocalWorkingCopy>(std::move(store), std::move(working_copy_path), std::move(state_path),
                                            std::move(*checkout), std::move(*settings), nullptr, std::move(notices));
}

// Lazily loads and caches the tree state from a const method, so tree_state_ must be mutable. On
// failure nothing is cached and the next call tries again.
std::expected<TreeState*, WorkingCopyStateError> LocalWorkingCopy::tree_state() const {
  if (!tree_state_) {
    auto loaded = TreeState::load(store_, working_copy_path_, state_path_, settings_);
    if (!loaded) return state_error("Failed to read working copy state", to_error_ptr(std::move(loaded.error())));
    tree_state_ = std::make_unique<TreeState>(std::move(*loaded));
  }
  return tree_state_.get();
}

// The returned pointer refers into the cached TreeState and stays valid only while this object and
// its tree_state_ do.
std::expected<const merged_tree::MergedTree*, WorkingCopyStateError> LocalWorkingCopy::tree() const {
  auto state = tree_state();
  if (!state) return std::unexpected(std::move(state.error()));
  return &(*state)->tree();
}

std::expected<const std::vector<RepoPathBuf>*, WorkingCopyStateError> LocalWorkingCopy::sparse_patterns() const {
  auto state = tree_state();
  if (!state) return std::unexpected(std::move(state.error()));
  return &(*state)->sparse_patterns();
}

std::expected<std::unique_ptr<working_copy::LockedWorkingCopy>, WorkingCopyStateError>
LocalWorkingCopy::start_mutation() const {
  // lock_inner waits while another process holds the lock (see the fork test). On failure, the
  // system error from the lock is kept as the cause.
  auto lock = lock::FileLock::lock_inner(state_path_ / "working_copy.lock");
  if (!lock) {
    return state_error("Failed to lock working copy",
                       make_error(lock.error().display(), backend::system_error(lock.error().err)));
  }
  // Another process may have finished a change since this one was loaded.
  auto checkout = CheckoutState::load(state_path_);
  if (!checkout) return std::unexpected(std::move(checkout.error()));
  // A fresh LocalWorkingCopy is built from the reloaded record, so this object's cached state is
  // left untouched and the tree state is read from disk again.
  auto wc = std::make_unique<LocalWorkingCopy>(store_, working_copy_path_, state_path_, std::move(*checkout),
                                               settings_, nullptr, notices_);
  // Loading the tree here makes a bad tree_state fail before any locked copy exists; the lock held
  // in lock is dropped on that return.
  auto tree = wc->tree();
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Copies the tree as it stood when locked, so finish can detect a tree change that no mutation
  // marked dirty.
  merged_tree::MergedTree old_tree = **tree;
  return std::make_unique<LockedLocalWorkingCopy>(std::move(wc), std::move(old_tree), std::move(*lock));
}

// old_operation_id_ is read from wc_ after wc_ has been initialized, so wc_ must be declared
// before old_operation_id_ in the class.
LockedLocalWorkingCopy::LockedLocalWorkingCopy(std::unique_ptr<LocalWorkingCopy> wc, merged_tree::MergedTree old_tree,
                                               lock::FileLock lock)
    : wc_(std::move(wc)),
      old_operation_id_(wc_->operation_id()),
      old_tree_(std::move(old_tree)),
      lock_(std::move(lock)) {}

LockedLocalWorkingCopy::~LockedLocalWorkingCopy() = default;

std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError> LockedLocalWorkingCopy::finish(
    op_store::OperationId operation_id) && {
  // Released when this returns, whichever way.
  std::optional<lock::FileLock> lock = std::exchange(lock_, std::nullopt);
  // With no recorded change, the tree must still equal the one seen at lock time. Otherwise the
  // in-memory state has diverged, as after a failed recover, and nothing is written.
  if (!tree_state_dirty_) {
    auto tree = wc_->tree();
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (!same_tree(**tree, old_tree_)) {
      return state_error("Working copy state changed without being recorded", nullptr);
    }
  } else {
    // The dirty tree state is written before the checkout record, so a failure here leaves the
    // checkout record as it was.
    auto state = wc_->tree_state();
    if (!state) return std::unexpected(std::move(state.error()));
    if (auto saved = (*state)->save(); !saved) {
      return state_error("Failed to write working copy state", to_error_ptr(std::move(saved.error())));
    }
  }
  // The checkout record is rewritten only when the operation id changed or a rename was requested.
  // finish with the old id and no rename leaves the file untouched.
  if (operation_id != old_operation_id_ || new_workspace_name_) {
    wc_->checkout_state_.operation_id = std::move(operation_id);
    if (new_workspace_name_) wc_->checkout_state_.workspace_name = std::move(*new_workspace_name_);
    if (auto saved = wc_->checkout_state_.save(wc_->state_path_); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  // The unlocked working copy handed back is wc_, which carries the updated checkout state and the
  // cached tree state.
  return std::unique_ptr<working_copy::WorkingCopy>(std::move(wc_));
}

std::expected<std::pair<merged_tree::MergedTree, SnapshotStats>, SnapshotError> LockedLocalWorkingCopy::snapshot(
    const SnapshotOptions& options) {
  auto state = wc_->tree_state();
  if (!state) return std::unexpected(SnapshotError::working_copy_state(std::move(state.error())));
  auto result = (*state)->snapshot(options);
  if (!result) return std::unexpected(std::move(result.error()));
  // result->first says whether this snapshot changed the tree state. The flag is sticky: a later
  // snapshot that finds no change does not clear one set earlier.
  tree_state_dirty_ = tree_state_dirty_ || result->first;
  return std::pair{(*state)->tree(), std::move(result->second)};
}

std::expected<CheckoutStats, CheckoutError> LockedLocalWorkingCopy::check_out(const commit::Commit& commit) {
  merged_tree::MergedTree new_tree = commit.tree();
  auto state = wc_->tree_state();
  if (!state) return std::unexpected(CheckoutError::working_copy_state(std::move(state.error())));
  TreeState& tree_state = **state;
  // Equal ids mean there is nothing to do, so zero stats are returned without touching disk or the
  // dirty flag.
  if (same_tree(tree_state.tree(), new_tree)) return CheckoutStats{};
  merged_tree::MergedTree old_tree = tree_state.tree();
  // Only paths under the current sparse patterns are updated.
  matchers::PrefixMatcher sparse(tree_state.sparse_patterns());
  auto stats = tree_state.update(old_tree, new_tree, sparse, wc_->notices_);
  if (!stats) return std::unexpected(std::move(stats.error()));
  // The new tree is stored only after update succeeds; on failure, the tree and the dirty flag
  // stay as they were.
  tree_state.set_tree(std::move(new_tree));
  tree_state_dirty_ = true;
  return *stats;
}

std::expected<void, ResetError> LockedLocalWorkingCopy::reset(const commit::Commit& commit) {
  merged_tree::MergedTree new_tree = commit.tree();
  auto state = wc_->tree_state();
  if (!state) return std::unexpected(ResetError::working_copy_state(std::move(state.error())));
  if (auto reset = (*state)->reset(new_tree, wc_->notices_); !reset) return std::unexpected(std::move(reset.error()));
  // Marked dirty only once reset has succeeded.
  tree_state_dirty_ = true;
  return {};
}

std::expected<void, ResetError> LockedLocalWorkingCopy::recover(const commit::Commit& commit) {
  merged_tree::MergedTree new_tree = commit.tree();
  auto state = wc_->tree_state();
  if (!state) return std::unexpected(ResetError::working_copy_state(std::move(state.error())));
  TreeState& tree_state = **state;
  // Clearing the file states and setting an empty tree makes reset start from nothing rather than
  // from the stored record. Both changes are made before reset and are not marked dirty if reset
  // fails, so finish then reports an unrecorded change instead of saving a half-reset state.
  tree_state.mutable_file_states().clear();
  tree_state.set_tree(empty_tree(wc_->store_));
  if (auto reset = tree_state.reset(new_tree, wc_->notices_); !reset) return std::unexpected(std::move(reset.error()));
  tree_state_dirty_ = true;
  return {};
}

std::expected<CheckoutStats, CheckoutError> LockedLocalWorkingCopy::set_sparse_patterns(
    std::vector<RepoPathBuf> new_patterns) {
  auto state = wc_->tree_state();
  if (!state) return std::unexpected(CheckoutError::working_copy_state(std::move(state.error())));
  TreeState& tree_state = **state;
  merged_tree::MergedTree tree = tree_state.tree();
  // added matches paths under the new patterns but not the old ones, and removed matches the
  // reverse. With old {root} and new {"dir"}, added matches nothing and removed matches every path
  // outside dir.
  matchers::DifferenceMatcher added(matchers::PrefixMatcher(new_patterns),
                                    matchers::PrefixMatcher(tree_state.sparse_patterns()));
  matchers::DifferenceMatcher removed(matchers::PrefixMatcher(tree_state.sparse_patterns()),
                                      matchers::PrefixMatcher(new_patterns));
  merged_tree::MergedTree empty = empty_tree(wc_->store_);
  // Updating from the empty tree to the current tree over the added paths writes those files.
  // Updating from the tree to empty over the removed paths deletes them.
  auto added_stats = tree_state.update(empty, tree, added, wc_->notices_);
  if (!added_stats) return std::unexpected(std::move(added_stats.error()));
  auto removed_stats = tree_state.update(tree, empty, removed, wc_->notices_);
  if (!removed_stats) return std::unexpected(std::move(removed_stats.error()));
  // The patterns are replaced only after both updates succeed.
  tree_state.set_sparse_patterns(std::move(new_patterns));
  tree_state_dirty_ = true;
  // The first count is left at 0. The added and skipped counts come from the first update, and the
  // removed count from the second.
  return CheckoutStats{0, added_stats->files_added, removed_stats->files_removed, added_stats->files_skipped};
}

std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError>
LocalWorkingCopyFactory::init_working_copy(std::shared_ptr<const store::Store> store,
                                           std::filesystem::path working_copy_path, std::filesystem::path state_path,
                                           op_store::OperationId operation_id,
                                           op_store::WorkspaceNameBuf workspace_name,
                                           const settings::UserSettings& user_settings, NoticeSink notices) const {
  auto wc = LocalWorkingCopy::init(std::move(store), std::move(working_copy_path), std::move(state_path),
                                   std::move(operation_id), std::move(workspace_name), user_settings,
                                   std::move(notices));
  if (!wc) return std::unexpected(std::move(wc.error()));
  return std::unique_ptr<working_copy::WorkingCopy>(std::move(*wc));
}

std::expected<std::unique_ptr<working_copy::WorkingCopy>, WorkingCopyStateError>
LocalWorkingCopyFactory::load_working_copy(std::shared_ptr<const store::Store> store,
                                           std::filesystem::path working_copy_path, std::filesystem::path state_path,
                                           const settings::UserSettings& user_settings, NoticeSink notices) const {
  auto wc = LocalWorkingCopy::load(std::move(store), std::move(working_copy_path), std::move(state_path),
                                   user_settings, std::move(notices));
  if (!wc) return std::unexpected(std::move(wc.error()));
  return std::unique_ptr<working_copy::WorkingCopy>(std::move(*wc));
}

}  // namespace vz_lib::local_working_copy
