#include "default_index/collect_changed_paths.h"

#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"

namespace vz_lib::default_index {

backend::BackendResult<std::vector<repo_path::RepoPathBuf>> collect_changed_paths(const index::Index& index,
                                                                                   const commit::Commit& commit) {
  auto parents = commit.parents();
  if (!parents) return std::unexpected(std::move(parents.error()));
  if (parents->size() == 1 && parents->front().tree_ids() == commit.tree_ids()) {
    return std::vector<repo_path::RepoPathBuf>{};
  }
  auto from = rewrite::merge_commit_trees_no_resolve_without_repo(commit.store_ptr(), index, *parents);
  if (!from) return std::unexpected(std::move(from.error()));
  const merged_tree::MergedTree to = commit.tree();
  const matchers::EverythingMatcher everything;
  // Directories are no changed paths of their own: their sides become absent.
  auto stream = tree_diff::stream_without_trees(from->diff_stream_internal(to, everything));
  const merge::SameChange rule = commit.store().merge_options().same_change;
  std::vector<repo_path::RepoPathBuf> paths;
  while (auto entry = stream->next()) {
    if (!entry->values) return std::unexpected(std::move(entry->values.error()));
    // The parents' side is resolved trivially; where it then equals the
    // commit's value the commit changed nothing there.
    const auto& [before, after] = *entry->values;
    if (const auto* resolved = before.resolve_trivial(rule); resolved != nullptr && after.is_resolved() &&
                                                             *resolved == *after.as_resolved()) {
      continue;
    }
    paths.push_back(std::move(entry->path));
  }
  return paths;
}

}  // namespace vz_lib::default_index
