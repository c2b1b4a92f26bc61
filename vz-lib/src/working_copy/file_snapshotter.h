// What every job of a snapshot's directory walk shares: the queues the
// results travel on, the matchers, the recorded state being compared, and
// the slot that keeps the first error. Also the per-file step, which decides
// a file's new tree value and state, and the walk itself.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eol/target_eol_strategy.h"
#include "vz_lib/gitignore.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {

// An unbounded queue with many senders; read only once every sender is done.
template <typename T>
class SnapshotQueue {
 public:
  void send(T item) {
    std::lock_guard guard(mutex_);
    items_.push_back(std::move(item));
  }
  std::vector<T> drain() {
    std::lock_guard guard(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<T> items_;
};

// A slot that takes exactly one error, the first one offered.
class FirstErrorSlot {
 public:
  bool is_set() const { return set_.load(std::memory_order_acquire); }
  void offer(SnapshotError error);
  std::optional<SnapshotError> take();

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::optional<SnapshotError> error_;
};

// One directory job: the directory, where it is on disk, the ignore rules
// above it and the recorded states at and below it.
struct DirectoryToVisit {
  RepoPathBuf dir;
  std::filesystem::path disk_dir;
  std::shared_ptr<const gitignore::GitIgnoreFile> git_ignore;
  FileStates file_states;
};

struct FileSnapshotter {
  SnapshotQueue<std::pair<RepoPathBuf, backend::MergedTreeValue>> tree_entries{};
  SnapshotQueue<std::pair<RepoPathBuf, FileState>> file_states{};
  SnapshotQueue<std::pair<RepoPathBuf, UntrackedReason>> untracked_paths{};
  SnapshotQueue<std::pair<RepoPathBuf, std::string>> non_utf8_names{};
  SnapshotQueue<RepoPathBuf> deleted_files{};
  const TreeState& tree_state;
  const merged_tree::MergedTree& current_tree;
  const matchers::Matcher& matcher;
  const matchers::Matcher& start_tracking_matcher;
  const matchers::Matcher& force_tracking_matcher;
  FirstErrorSlot error{};
  const std::function<void(RepoPath)>& progress;
  uint64_t max_new_file_size;
  eol::TargetEolStrategy eol;

  // Sends the new tree value (when it changed) and the new state (when it
  // differs from the recorded one) of a present regular file or symlink.
  std::expected<void, SnapshotError> process_present_file(RepoPathBuf path, const std::filesystem::path& disk_path,
                                                          const std::optional<FileState>& old,
                                                          FileState new_state);
  // The path's new tree value, or none when the tree needs no change.
  std::expected<std::optional<backend::MergedTreeValue>, SnapshotError> get_updated_tree_value(
      RepoPath path, const std::filesystem::path& disk_path, const std::optional<FileState>& old,
      const FileState& new_state) const;
  std::expected<backend::MergedTreeValue, SnapshotError> write_path_to_store(
      RepoPath path, const std::filesystem::path& disk_path, const backend::MergedTreeValue& current,
      bool executable, const std::optional<MaterializedConflictData>& conflict_data) const;
  std::expected<backend::FileId, SnapshotError> write_file_to_store(RepoPath path,
                                                                   const std::filesystem::path& disk_path) const;
  std::expected<backend::SymlinkId, SnapshotError> write_symlink_to_store(
      RepoPath path, const std::filesystem::path& disk_path) const;
};

// A snapshot error for a failed file-system call, with its message.
std::unexpected<SnapshotError> snapshot_failure(std::string message, std::error_code code);

// The state of a disk entry from its status (links not followed): a regular
// file (executable when any execute bit is set) or a symlink; none for
// anything else.
std::expected<std::optional<FileState>, MtimeOutOfRange> file_state_from_metadata(const struct stat& status);

// Walks the directory tree from `root` on the process-wide thread pool, one
// job per directory, and returns when every job has finished. The first
// error of any job is left in the snapshotter's slot.
void walk_directories(FileSnapshotter& snapshotter, DirectoryToVisit root);

}  // namespace vz_lib::local_working_copy
