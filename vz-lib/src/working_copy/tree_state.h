// The tree-state record of a local working copy: the tree checked out, the
// state of every tracked path, the sparse patterns, the modification time of
// the record's own file and the filesystem monitor's clock. Kept in
// `<state dir>/tree_state` as one TreeState message.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/notice_sink.h"
#include "vz_lib/tree_state_settings.h"
#include "vz_lib/working_copy_records.h"
#include "working_copy/file_states.h"

namespace vz_lib::local_working_copy {

// The monitor's clock: its text form or its number.
using WatchmanClock = std::variant<std::string, int64_t>;

// The error of loading and saving the record:
// kRead "Reading tree state from {path}", kDecode "Decoding tree state from
// {path}", kWrite "Writing tree state to temporary file {path}", kPersist
// "Persisting tree state to file {path}", kFsmonitor "Filesystem monitor
// error". The carried error is the cause.
struct TreeStateError {
  enum class Kind { kRead, kDecode, kWrite, kPersist, kFsmonitor };
  Kind kind;
  std::filesystem::path path;  // empty for kFsmonitor
  ErrorPtr cause;

  std::string message() const;
  ErrorPtr source() const { return cause; }
};

// The stored content of the record without the store: what the file says.
struct TreeStateRecord {
  merge::Merge<backend::TreeId> tree_ids = merge::Merge<backend::TreeId>::resolved(backend::TreeId());
  conflict_labels::ConflictLabels labels;
  FileStatesMap file_states;
  std::vector<RepoPathBuf> sparse_patterns = {RepoPathBuf::root()};
  std::optional<WatchmanClock> watchman_clock;
};

// The file's bytes as a record, or the decoder's text. Refuses what a writer
// never produces: an even number of tree ids, a label count other than 0, 1
// or the number of tree ids, an invalid path or prefix, an entry without
// state, repeated or (under the sorted flag) unordered paths.
std::expected<TreeStateRecord, std::string> decode_tree_state(std::string_view bytes);
// Tree ids in stored order, labels only for a labelled conflict, entries in
// map order flagged sorted, the sparse patterns always (even when empty).
std::string encode_tree_state(const TreeStateRecord& record);

// What the filesystem monitor says before a snapshot: a matcher of the
// paths that may have changed (none: any path may have), and its clock.
struct FsmonitorMatcher {
  std::unique_ptr<matchers::Matcher> matcher;
  std::optional<WatchmanClock> watchman_clock;
};

// The notices of a working-copy change, the path in quoted form
// (RepoPath::debug_string) and then the system's error text:
// ignoring git submodule at "sub"
// warning: failed to create submodule directory "sub": Permission denied
inline constexpr std::string_view kSubmoduleIgnoredNotice = "ignoring git submodule at {}";
inline constexpr std::string_view kSubmoduleDirectoryNotice = "warning: failed to create submodule directory {}: {}";

// The resolved tree of the store's empty tree id, unlabelled.
merged_tree::MergedTree empty_tree(std::shared_ptr<const store::Store> store);

class TreeState {
 public:
  // A fresh record: the store's empty tree, no file states, the whole tree
  // as sparse patterns, own_mtime 0; probes the state directory when the
  // executable-bit setting is "auto". Cannot fail.
  static TreeState empty(std::shared_ptr<const store::Store> store, std::filesystem::path working_copy_path,
                         std::filesystem::path state_path, const TreeStateSettings& settings);
  // Reads `<state_path>/tree_state`; a missing file is created holding the
  // empty record (without replacing one written meanwhile by another process,
  // which is read instead).
  static std::expected<TreeState, TreeStateError> load(std::shared_ptr<const store::Store> store,
                                                        std::filesystem::path working_copy_path,
                                                        std::filesystem::path state_path,
                                                        const TreeStateSettings& settings);

  // Replaces the file atomically; own_mtime becomes the time of the file
  // being replaced (0 when there was none).
  std::expected<void, TreeStateError> save();
  void update_own_mtime();

  const std::filesystem::path& working_copy_path() const { return working_copy_path_; }
  const std::filesystem::path& state_path() const { return state_path_; }
  const merged_tree::MergedTree& tree() const { return tree_; }
  FileStates file_states() const { return record_.file_states.all(); }
  FileStatesMap& mutable_file_states() { return record_.file_states; }
  const std::vector<RepoPathBuf>& sparse_patterns() const { return record_.sparse_patterns; }
  MillisSinceEpoch own_mtime() const { return own_mtime_; }
  bool symlinks_supported() const { return true; }
  bool respect_exec_bit() const { return respect_exec_bit_; }
  const std::optional<WatchmanClock>& watchman_clock() const { return record_.watchman_clock; }
  const fsmonitor::FsmonitorSettings& fsmonitor_settings() const { return settings_.fsmonitor_settings; }
  conflicts::ConflictMarkerStyle conflict_marker_style() const { return settings_.conflict_marker_style; }
  eol::EolConversionMode eol_conversion_mode() const { return settings_.eol_conversion_mode; }

  void set_tree(merged_tree::MergedTree tree) { tree_ = std::move(tree); }

  // The monitor's answer under the settings: none asks nothing; "watchman"
  // cannot be queried here and fails; the test monitor's paths (plus
  // everything below a directory whose .gitignore changed).
  std::expected<FsmonitorMatcher, SnapshotError> make_fsmonitor_matcher() const;
  // Records the files on disk (under the sparse patterns) as a new tree.
  // Answers whether the record changed and must be saved, with the report.
  std::expected<std::pair<bool, SnapshotStats>, SnapshotError> snapshot(const SnapshotOptions& options);
  // Writes the difference from `old_tree` to `new_tree` under `matcher` onto
  // disk and records the new file states (only once every path succeeded).
  // The recorded tree is the caller's to replace. A git submodule is left
  // alone with a notice (kSubmoduleIgnoredNotice), and a directory for one
  // that cannot be made gives kSubmoduleDirectoryNotice.
  std::expected<CheckoutStats, CheckoutError> update(const merged_tree::MergedTree& old_tree,
                                                     const merged_tree::MergedTree& new_tree,
                                                     const matchers::Matcher& matcher,
                                                     const NoticeSink& notices = {});
  // Creates the file `disk_path` (which must not exist) with `contents`,
  // converted for the working copy when `convert_eol`; mode 0755 or 0644.
  std::expected<FileState, CheckoutError> write_file(const std::filesystem::path& disk_path,
                                                     std::unique_ptr<file_util::ByteReader> contents,
                                                     bool executable, bool convert_eol);
  // The same for the text of a materialised conflict, always converted.
  std::expected<FileState, CheckoutError> write_conflict(const std::filesystem::path& disk_path,
                                                         std::string_view text, bool executable);
  std::expected<FileState, CheckoutError> write_symlink(const std::filesystem::path& disk_path,
                                                        const std::string& target);
  // Records `new_tree` as checked out without touching files: the paths
  // where it differs from the recorded tree get placeholder states (mtime
  // and size 0), so the next snapshot reads them again; a git submodule
  // among them gives kSubmoduleIgnoredNotice.
  std::expected<void, ResetError> reset(const merged_tree::MergedTree& new_tree, const NoticeSink& notices = {});
  void set_sparse_patterns(std::vector<RepoPathBuf> patterns) { record_.sparse_patterns = std::move(patterns); }

 private:
  TreeState(std::filesystem::path working_copy_path, std::filesystem::path state_path, merged_tree::MergedTree tree,
            TreeStateSettings settings, bool respect_exec_bit);
  std::filesystem::path file_path() const { return state_path_ / "tree_state"; }

  std::filesystem::path working_copy_path_;
  std::filesystem::path state_path_;
  merged_tree::MergedTree tree_;
  TreeStateRecord record_;  // its tree ids and labels are taken from tree_ at save
  MillisSinceEpoch own_mtime_;
  bool respect_exec_bit_;
  TreeStateSettings settings_;
};

}  // namespace vz_lib::local_working_copy
