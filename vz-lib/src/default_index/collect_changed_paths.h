// The paths a commit changes relative to the merge of its parents, as the
// changed-path index records them.
#pragma once

#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/index.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::default_index {

// Reads the parents; one parent with the same root tree changes nothing.
// Otherwise diffs the parents' merged tree (merge bases from `index`) to the
// commit's tree, files only, and keeps the paths where the parents' value,
// resolved as a tree merge resolves a file (content merges included), is not
// the commit's value.
backend::BackendResult<std::vector<repo_path::RepoPathBuf>> collect_changed_paths(const index::Index& index,
                                                                                   const commit::Commit& commit);

}  // namespace vz_lib::default_index
