// The trees of one directory on every side of a conflict, a Merge of
// store-bound trees (a side without the directory holds the directory's
// empty tree): read from a tree value, looked into by entry name, stepped
// down into, and walked entry by entry. Every tree of one merge is bound to
// one store and one directory; the first term's stand for all.
//
// The engine is synchronous: the reads for the terms of one merge run in
// term order and the first failure is the result.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "vz_lib/backend.h"
#include "vz_lib/merge.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/tree.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::merged_tree {

using MergedTrees = merge::Merge<tree::Tree>;

// The trees of directory `dir` that `value` names: a tree term reads its tree
// from the store, an absent term stands for the empty tree of `dir` and reads
// nothing. None, with nothing read, when a present term is not a tree.
backend::BackendResult<std::optional<MergedTrees>> to_tree_merge(const std::shared_ptr<const store::Store>& store,
                                                                 repo_path::RepoPath dir,
                                                                 const backend::MergedTreeValue& value);

// The value of one entry name across the trees of a directory: resolved (one
// term, null when the name is missing) or the per-term values of a conflict
// that trivial resolution leaves unresolved. Points into the trees.
class MergedEntryValue {
 public:
  explicit MergedEntryValue(merge::Merge<const backend::TreeValue*> values) : values_(std::move(values)) {}

  bool is_resolved() const { return values_.is_resolved(); }
  // The resolved value (null: absent); only when resolved.
  const backend::TreeValue* resolved() const { return values_.first(); }
  // One term per tree, null where a tree lacks the name.
  const merge::Merge<const backend::TreeValue*>& values() const { return values_; }

 private:
  merge::Merge<const backend::TreeValue*> values_;
};

// The entry `name` of each tree. With one tree its entry as it is; with
// several, the entries in term order resolved trivially under the
// same-change rule of the first tree's store.
MergedEntryValue value(const MergedTrees& trees, repo_path::RepoPathComponent name);

// The trees of subdirectory `name`: the one tree a resolved tree value names,
// or one per term of a conflict of trees and absent terms (an absent term
// standing for the subdirectory's empty tree). None when the name resolves
// to absent or to something else than a tree, or stays in conflict with a
// present term that is not a tree.
backend::BackendResult<std::optional<MergedTrees>> sub_tree(const MergedTrees& trees,
                                                            repo_path::RepoPathComponent name);

// sub_tree applied for each component of `dir` from the top: the trees of
// directory `dir` below the directory of `trees`; the root gives `trees`.
backend::BackendResult<std::optional<MergedTrees>> sub_tree_recursive(const MergedTrees& trees,
                                                                      repo_path::RepoPath dir);

// A position in the entries of one tree, which walks take entries from in
// name order. The tree's record must outlive it.
class EntryCursor {
 public:
  explicit EntryCursor(const backend::Tree& tree)
      : next_(tree.entries().data()), end_(tree.entries().data() + tree.entries().size()) {}

  // The next entry, not taken; null at the end.
  const backend::Tree::Entry* peek() const { return next_ == end_ ? nullptr : next_; }
  void advance() { ++next_; }

 private:
  const backend::Tree::Entry* next_;
  const backend::Tree::Entry* end_;
};

// The values of entry `name`, one term per cursor in order: the value of a
// cursor's next entry when it has that name (the entry is then taken), else
// absent (the cursor keeps its entry). An even number of cursors stops the
// process ("must have an odd number of terms").
merge::Merge<const backend::TreeValue*> gather_entry_values(std::span<EntryCursor> cursors,
                                                            repo_path::RepoPathComponent name);

}  // namespace vz_lib::merged_tree
