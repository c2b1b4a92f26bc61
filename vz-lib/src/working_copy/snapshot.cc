/*
 * Builds the filesystem-monitor matcher and snapshots the working copy into the tree state.
 * snapshot first narrows the walk to the sparse patterns intersected with the monitor's changed
 * paths and the force-tracking matcher. A FileSnapshotter then walks the directories and collects
 * tree entries, file states, deletions, and untracked or non-UTF-8 names. These feed a
 * MergedTreeBuilder over the current tree. The new tree is written first, and only then are the
 * file states merged and the tree replaced. The result says whether anything changed and lists the
 * untracked and non-UTF-8 entries.
 */
#include <algorithm>
#include <set>

#include "vz_lib/matchers.h"
#include "vz_lib/tree_builder.h"
#include "working_copy/file_snapshotter.h"

namespace vz_lib::local_working_copy {

namespace {

// True when the last path component is exactly .gitignore. For a/.gitignore, the text after the
// slash at index 1 is .gitignore. x.gitignore has no slash, so it is compared whole and fails.
bool is_ignore_file(std::string_view path) {
  const size_t slash = path.rfind('/');
  return (slash == std::string_view::npos ? path : path.substr(slash + 1)) == ".gitignore";
}

}  // namespace

// Watchman always fails here, and any setting other than the test one gives an empty matcher that
// snapshot reads as every path. The test setting's file list becomes a files matcher, widened by
// the directory of each changed .gitignore as a prefix.
std::expected<FsmonitorMatcher, SnapshotError> TreeState::make_fsmonitor_matcher() const {
  const auto& settings = fsmonitor_settings();
  if (std::holds_alternative<fsmonitor::FsmonitorWatchman>(settings)) {
    return std::unexpected(SnapshotError::other(
        "Failed to query the filesystem monitor",
        make_error("Cannot query Watchman because vz was not compiled with the `watchman` feature (consider "
                   "disabling `fsmonitor.backend`)")));
  }
  const auto* test = std::get_if<fsmonitor::FsmonitorTest>(&settings);
  if (test == nullptr) return FsmonitorMatcher{};
  std::vector<RepoPathBuf> changed;
  std::vector<RepoPathBuf> ignore_dirs;
  for (const auto& file : test->changed_files) {
    // Entries that are not valid relative paths are dropped without error.
    auto path = RepoPathBuf::from_relative_path(file);
    if (!path) continue;
    const std::string_view text = path->as_internal_file_string();
    if (is_ignore_file(text)) {
      // The ignore file's parent: a/.gitignore gives a, and a top-level .gitignore gives the empty
      // string, which is the root.
      const size_t slash = text.rfind('/');
      ignore_dirs.push_back(*RepoPathBuf::from_internal_string(
          std::string(slash == std::string_view::npos ? std::string_view() : text.substr(0, slash))));
    }
    changed.push_back(std::move(*path));
  }
  FsmonitorMatcher answer;
  if (ignore_dirs.empty()) {
    answer.matcher = std::make_unique<matchers::FilesMatcher>(changed);
  } else {
    // A changed ignore file can change what is ignored anywhere below it, so its whole directory
    // is matched.
    answer.matcher = std::make_unique<matchers::UnionMatcher>(matchers::FilesMatcher(changed),
                                                              matchers::PrefixMatcher(ignore_dirs));
  }
  return answer;
}

std::expected<std::pair<bool, SnapshotStats>, SnapshotError> TreeState::snapshot(const SnapshotOptions& options) {
  matchers::PrefixMatcher sparse(sparse_patterns());
  // Any configured monitor marks the result dirty up front, even when nothing else changes.
  bool is_dirty = !std::holds_alternative<fsmonitor::FsmonitorNone>(fsmonitor_settings());
  auto monitor = make_fsmonitor_matcher();
  if (!monitor) return std::unexpected(std::move(monitor.error()));
  // No monitor matcher means every path may have changed.
  matchers::MatcherRef changed = monitor->matcher ? matchers::MatcherRef(std::move(monitor->matcher))
                                                  : matchers::MatcherRef(matchers::EverythingMatcher());
  // A path is visited only inside the sparse patterns, and there only if the monitor reports it or
  // it is force-tracked.
  matchers::IntersectionMatcher matcher(
      matchers::MatcherRef::borrow(sparse),
      matchers::UnionMatcher(std::move(changed), matchers::MatcherRef::borrow(options.force_tracking_matcher)));
  // Nothing can match, so no walk is made; only the monitor's clock is recorded.
  if (matcher.visit(RepoPath::root()).kind == matchers::Visit::Kind::kNothingBelow) {
    record_.watchman_clock = monitor->watchman_clock;
    return std::pair{is_dirty, SnapshotStats{}};
  }

  FileSnapshotter snapshotter{.tree_state = *this,
                              .current_tree = tree_,
                              .matcher = matcher,
                              .start_tracking_matcher = options.start_tracking_matcher,
                              .force_tracking_matcher = options.force_tracking_matcher,
                              .progress = options.progress,
                              .max_new_file_size = options.max_new_file_size,
                              .eol = eol::TargetEolStrategy(eol_conversion_mode())};
  // Without caller ignores, the walk starts from an empty ignore file.
  const auto base_ignores = options.base_ignores ? options.base_ignores : gitignore::GitIgnoreFile::empty();
  walk_directories(snapshotter, DirectoryToVisit{RepoPathBuf::root(), working_copy_path_, base_ignores,
                                                 file_states()});
  // A walk error abandons the snapshot before the record or the tree is touched.
  if (auto error = snapshotter.error.take()) return std::unexpected(std::move(*error));

  SnapshotStats stats;
  for (auto& [path, reason] : snapshotter.untracked_paths.drain()) {
    stats.untracked_paths.insert_or_assign(std::move(path), reason);
  }
  for (auto& name : snapshotter.non_utf8_names.drain()) stats.non_utf8_names.insert(std::move(name));

  tree_builder::MergedTreeBuilder builder(tree_);
  for (auto& [path, value] : snapshotter.tree_entries.drain()) builder.set_or_remove(std::move(path), std::move(value));
  std::set<RepoPathBuf> deleted;
  // The std::set orders the deleted paths and drops duplicates before they are removed from the
  // tree.
  for (auto& path : snapshotter.deleted_files.drain()) deleted.insert(std::move(path));
  if (!deleted.empty()) is_dirty = true;
  for (const auto& path : deleted) builder.set_or_remove(path, backend::MergedTreeValue::resolved(std::nullopt));
  auto changed_states = snapshotter.file_states.drain();
  // Drain order is not relied on: the states are ordered by path alone.
  std::sort(changed_states.begin(), changed_states.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!changed_states.empty()) is_dirty = true;

  // The tree is written before the states are merged: a failed write must
  // not make unstored changes look clean.
  auto new_tree = std::move(builder).write_tree();
  if (!new_tree) return std::unexpected(SnapshotError::from_backend(std::move(new_tree.error())));
  record_.file_states.merge_in(std::move(changed_states), deleted);
  // Even without changed states or deletions, a differing written tree marks the snapshot dirty.
  if (new_tree->tree_ids_and_labels() != tree_.tree_ids_and_labels()) is_dirty = true;
  tree_ = std::move(*new_tree);
  // The clock is stored when nothing was left untracked or non-UTF-8, or when the monitor gave no
  // clock; otherwise the previous clock is kept.
  if ((stats.untracked_paths.empty() && stats.non_utf8_names.empty()) || !monitor->watchman_clock) {
    record_.watchman_clock = monitor->watchman_clock;
  }
  return std::pair{is_dirty, std::move(stats)};
}

}  // namespace vz_lib::local_working_copy
