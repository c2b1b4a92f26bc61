// A possibly conflicted tree: the root tree id of every term of the
// conflict, bound to the store that holds them, with optional labels that
// name the terms. A tree without conflicts is a merged tree of one term.
//
// Invariants: present labels have one label per tree id (checked by the
// constructor); a merged tree of one tree id carries no labels (checked by
// labels_by_term); every tree id names a tree in the store (not checked).
// The constructor neither simplifies nor resolves; merge_no_resolve, resolve
// and merge give simplified merged trees.
//
// An immutable value: copies share the store instance and are safe to use
// from several threads. The engine is synchronous: reads of the terms of one
// level run in term order and the first failure is the result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vz_lib/backend.h"
#include "vz_lib/conflict_labels.h"
#include "vz_lib/merge.h"
#include "vz_lib/merged_dir.h"
#include "vz_lib/object_id.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::matchers {
class Matcher;
}

namespace vz_lib::tree_diff {
class TreeDiffStream;
}

namespace vz_lib::merged_tree {

class MergedTree;

// A merged tree with a text that names it as a whole, as merge_no_resolve
// takes them.
using LabeledTree = std::pair<MergedTree, std::string>;

class MergedTree {
 public:
  // Holds the three unchanged. Present labels with another number of sides
  // than the tree ids stop the process (a failed equality assertion).
  MergedTree(std::shared_ptr<const store::Store> store, merge::Merge<backend::TreeId> tree_ids,
             conflict_labels::ConflictLabels labels);

  const store::Store& store() const { return *store_; }
  const std::shared_ptr<const store::Store>& store_ptr() const { return store_; }
  const merge::Merge<backend::TreeId>& tree_ids() const { return tree_ids_; }
  const conflict_labels::ConflictLabels& labels() const { return labels_; }
  std::pair<const merge::Merge<backend::TreeId>&, const conflict_labels::ConflictLabels&> tree_ids_and_labels() const {
    return {tree_ids_, labels_};
  }
  merge::Merge<backend::TreeId> into_tree_ids() && { return std::move(tree_ids_); }

  // One label per tree id: `label` alone for a resolved tree, empty texts
  // for an unlabelled conflict, else the tree's own labels. Refers to the
  // texts without copying. A resolved tree carrying labels stops the
  // process ("assertion failed: !self.labels.has_labels()").
  merge::Merge<std::string_view> labels_by_term(std::string_view label) const;

  // Every tree id as a present tree value, same positions; reads nothing.
  backend::MergedTreeValue to_merged_tree_value() const;

  // The root tree of every term, in term order.
  backend::BackendResult<MergedTrees> trees() const;

  // The value at `path`: the root value for the root; otherwise the walk
  // from the root trees to the path's directory resolves each level
  // trivially and follows a single tree once a level resolves. A directory
  // on the way that is missing, is no tree, or stays in conflict with a
  // present term that is no tree gives the resolved absent value.
  backend::BackendResult<backend::MergedTreeValue> path_value(repo_path::RepoPath path) const;

  // The differing paths from this tree to `other` that `matcher` admits,
  // directories included, in path order (see tree_diff.h). Both trees must
  // hold the same store instance (a programming error otherwise); the
  // stream borrows `matcher`.
  std::unique_ptr<tree_diff::TreeDiffStream> diff_stream_internal(const MergedTree& other,
                                                                  const matchers::Matcher& matcher) const;

  // One merged tree of all terms of the outer merge's trees, the outer
  // removes subtracted (their terms negated), simplified with the labels.
  // Each tree's text labels it when it is resolved; a conflicted tree brings
  // its own labels. Shares the first tree's store; reads nothing.
  static MergedTree merge_no_resolve(merge::Merge<LabeledTree> inputs);

  // Every path that trivial resolution or a content merge settles, settled
  // by the tree merger; the labels kept in step with the terms that remain.
  // A resolved tree comes back without a read.
  backend::BackendResult<MergedTree> resolve() &&;

  // merge_no_resolve, then resolve.
  static backend::BackendResult<MergedTree> merge(merge::Merge<LabeledTree> inputs);

 private:
  std::shared_ptr<const store::Store> store_;
  merge::Merge<backend::TreeId> tree_ids_;
  conflict_labels::ConflictLabels labels_;
};

}  // namespace vz_lib::merged_tree
