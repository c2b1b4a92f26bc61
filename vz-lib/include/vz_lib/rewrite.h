// The merge of several commits' trees for rewriting and indexing: the
// commits as adds and their recursive merge bases (found through the commit
// index) as removes, the trees of all of them merged without resolving.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/index.h"
#include "vz_lib/merge.h"
#include "vz_lib/merged_tree.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::rewrite {

// No ids: the root commit; one: that id; more: c0, then for each further
// id ci the recursive merge of the bases of {c0..ci-1} and {ci} in the
// remove position and ci as an add. With two or more ids each must be
// indexed. An index failure is BackendError::other wrapping it. Bases are
// found with a work list, so deep criss-cross histories use no stack.
backend::BackendResult<merge::Merge<backend::CommitId>> find_recursive_merge_commits(
    const store::Store& store, const index::Index& index, std::vector<backend::CommitId> ids);

// The trees of every term of find_recursive_merge_commits, each labelled by
// its commit, merged without resolving; the first failing read is the result.
backend::BackendResult<merged_tree::MergedTree> merge_commit_trees_no_resolve_without_repo(
    const std::shared_ptr<const store::Store>& store, const index::Index& index,
    std::span<const commit::Commit> commits);

}  // namespace vz_lib::rewrite
