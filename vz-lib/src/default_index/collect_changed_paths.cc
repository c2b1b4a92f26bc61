#include "default_index/collect_changed_paths.h"

#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_merge.h"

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
  std::vector<repo_path::RepoPathBuf> paths;
  while (auto entry = stream->next()) {
    if (!entry->values) return std::unexpected(std::move(entry->values.error()));
    // Where the parents' side, resolved as a tree merge would resolve it
    // (content merges included), equals the commit's value, the commit
    // changed nothing there.
    auto& [before, after] = *entry->values;
    auto resolved = tree_merge::resolve_file_values(commit.store_ptr(), entry->path, std::move(before));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved == after) continue;
    paths.push_back(std::move(entry->path));
  }
  return paths;
}

}  // namespace vz_lib::default_index
