#include "default_index/collect_changed_paths.h"

namespace vz_lib::default_index {

backend::BackendResult<std::vector<repo_path::RepoPathBuf>> collect_changed_paths(const index::Index& index,
                                                                                   const commit::Commit& commit) {
  (void)index;
  auto parents = commit.parents();
  if (!parents) return std::unexpected(std::move(parents.error()));
  if (parents->size() == 1 && parents->front().tree_ids() == commit.tree_ids()) {
    return std::vector<repo_path::RepoPathBuf>{};
  }
  // The diff of merged trees is not available in this build yet.
  return std::unexpected(backend::BackendError::other(make_error("changed paths need the merged-tree diff")));
}

}  // namespace vz_lib::default_index
