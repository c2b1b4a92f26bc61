/*
 * Implements `TreeState::reset`, which moves the recorded tree to `new_tree` without touching the
 * disk. It diffs `tree_` against `new_tree` under a prefix matcher built from the sparse patterns.
 * Each changed path becomes either a placeholder state or a deletion. These are merged into
 * `record_.file_states` in one step, and then `tree_` is replaced.
 */
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/invariant.h"
#include "vz_lib/matchers.h"
#include "vz_lib/tree_diff.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {

namespace {

// Zero mtime and zero size with the given type; the type is the only detail carried over from the
// tree.
FileState placeholder(FileType type) { return FileState{type, MillisSinceEpoch{}, 0, std::nullopt}; }

}  // namespace

std::expected<void, ResetError> TreeState::reset(const merged_tree::MergedTree& new_tree, const NoticeSink& notices) {
  matchers::PrefixMatcher sparse(sparse_patterns());
  std::vector<std::pair<RepoPathBuf, FileState>> changed;
  std::set<RepoPathBuf> deleted;
  const FileStates recorded = file_states();
  tree_diff::DiffStreamForFileSystem stream(tree_.diff_stream_internal(new_tree, sparse));
  while (auto entry = stream.next()) {
    // A backend read error aborts before anything is merged, leaving `record_` and `tree_`
    // unchanged.
    if (!entry->values) return std::unexpected(ResetError::from_backend(std::move(entry->values.error())));
    const backend::MergedTreeValue& after = entry->values->after;
    const std::optional<backend::TreeValue>* resolved = after.as_resolved();
    // An unresolved value (a conflict) is recorded as a non-executable normal file.
    if (resolved == nullptr) {
      changed.emplace_back(std::move(entry->path), placeholder(FileType::normal(false)));
      continue;
    }
    if (!resolved->has_value()) {
      deleted.insert(std::move(entry->path));
      continue;
    }
    const backend::TreeValue& value = **resolved;
    switch (value.kind()) {
      case backend::TreeValue::Kind::kFile: {
        bool executable = value.as_file()->executable;
        // Without exec-bit support, the recorded flag is kept. A path recorded as `normal(true)`
        // stays executable even if the new tree says otherwise, and a path with no record becomes
        // non-executable.
        if (!respect_exec_bit_) {
          auto old = recorded.get(entry->path);
          executable = old && old->file_type == FileType::normal(true);
        }
        changed.emplace_back(std::move(entry->path), placeholder(FileType::normal(executable)));
        break;
      }
      case backend::TreeValue::Kind::kSymlink:
        changed.emplace_back(std::move(entry->path), placeholder(FileType::symlink()));
        break;
      case backend::TreeValue::Kind::kGitSubmodule:
        if (notices) notices(fmt::format(kSubmoduleIgnoredNotice, entry->path.debug_string()));
        changed.emplace_back(std::move(entry->path), placeholder(FileType::git_submodule()));
        break;
      case backend::TreeValue::Kind::kTree:
        // The diff stream yields leaf values only, so a tree here breaks an invariant.
        invariant_failed("unexpected tree entry in diff at " + entry->path.debug_string());
    }
  }
  // Changes are applied only after the whole stream succeeded.
  record_.file_states.merge_in(std::move(changed), deleted);
  tree_ = new_tree;
  return {};
}

}  // namespace vz_lib::local_working_copy
