// The tree merger and file-value resolution.
//
// merge_trees merges the root trees of a possibly conflicted tree into new
// root trees in which every path that can be resolved is: top down, reading
// a directory only where its entry stays in conflict after trivial
// resolution, handing every other conflicted path to resolve_file_values,
// and writing each directory back (one tree when nothing in it stays
// conflicted, else one tree per term). Unchanged and one-sided subtrees are
// taken over by id without being read.
//
// resolve_file_values settles one conflicted path without a person: by
// trivial resolution, or, when every term is a regular file, by merging the
// contents and storing a clean result as a new file. A value that cannot be
// settled comes back exactly as given; that is no error.
//
// Errors are the store's, the first one met; files and trees already
// written stay in the store. The merge options come from the store.
#pragma once

#include <memory>

#include "vz_lib/backend.h"
#include "vz_lib/merge.h"
#include "vz_lib/merge_options.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::tree_merge {

// The merged root tree ids: one when every conflict was settled, else as
// many as `tree_ids` has. A resolved input comes back at once, unread.
backend::BackendResult<merge::Merge<backend::TreeId>> merge_trees(const std::shared_ptr<const store::Store>& store,
                                                                  const merge::Merge<backend::TreeId>& tree_ids);

// In order: trivial resolution under the store's same-change rule; then,
// for a conflict whose simplified terms are all files, the executable bit
// and the copy id resolved under accept, the file id under the store's rule,
// and failing that the contents read and merged at the store's hunk level,
// a clean result stored under `path`. Gives the one-term merge of the new
// value, or `value` unchanged.
backend::BackendResult<backend::MergedTreeValue> resolve_file_values(const std::shared_ptr<const store::Store>& store,
                                                                     repo_path::RepoPath path,
                                                                     backend::MergedTreeValue value);

// The same without the first step (trivial resolution), for values that
// are known not to resolve trivially; owns its inputs.
backend::BackendResult<backend::MergedTreeValue> resolve_file_values_owned(std::shared_ptr<const store::Store> store,
                                                                           repo_path::RepoPathBuf path,
                                                                           backend::MergedTreeValue value);

}  // namespace vz_lib::tree_merge
