// Builders of new trees from a base and per-path changes.
//
// TreeBuilder writes one plain tree: it reads only the directories on the
// way to its overrides (from the top), applies the overrides in path order
// and writes those directories again from the bottom up. A directory left
// without entries disappears from its parent; the root is always written,
// possibly as the empty tree. A file on the way to an override becomes a
// directory holding the overridden path.
//
// MergedTreeBuilder does the same for a possibly conflicted tree: one
// TreeBuilder per term, the results recombined and resolved by the tree
// merger.
//
// Both are used once: created, given overrides, consumed by write_tree.
// Trees already written when a later step fails stay in the store.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "vz_lib/backend.h"
#include "vz_lib/merge.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::tree_builder {

// The change recorded for one path: the value it gets, or none to remove
// its entry.
using Override = std::optional<backend::TreeValue>;

class TreeBuilder {
 public:
  TreeBuilder(std::shared_ptr<const store::Store> store, backend::TreeId base_tree_id)
      : store_(std::move(store)), base_tree_id_(std::move(base_tree_id)) {}

  // Replaces an earlier override of the same path. The root path stops the
  // process ("assertion failed: !path.is_root()").
  void set_or_remove(repo_path::RepoPathBuf path, Override value);

  // The new root tree id; the base id, with nothing read or written, when
  // there are no overrides.
  backend::BackendResult<backend::TreeId> write_tree() &&;

 private:
  using Entries = std::map<repo_path::RepoPathComponentBuf, backend::TreeValue>;

  // The entries of every directory on the way to an override, read from the
  // base (a directory the base lacks, or holds as no tree, starts empty).
  backend::BackendResult<std::map<repo_path::RepoPathBuf, Entries>> get_base_trees() const;

  std::shared_ptr<const store::Store> store_;
  backend::TreeId base_tree_id_;
  std::map<repo_path::RepoPathBuf, Override> overrides_;
};

class MergedTreeBuilder {
 public:
  explicit MergedTreeBuilder(merged_tree::MergedTree base_tree) : base_tree_(std::move(base_tree)) {}

  // The value of `path` on every term (an absent term removes it); replaces
  // an earlier one. The path is not checked here: the root fails in
  // write_tree, as TreeBuilder refuses it.
  void set_or_remove(repo_path::RepoPathBuf path, backend::MergedTreeValue values);

  // The new tree: the base padded with empty trees to the most sides of any
  // override, one TreeBuilder per term (a resolved override set on every
  // term, a conflicted one term by term, missing terms removing the path),
  // the labels kept when they line up with the new ids, simplified with
  // them, and resolved by the tree merger.
  backend::BackendResult<merged_tree::MergedTree> write_tree() &&;

  // The first half of write_tree: the new tree ids, before simplification.
  backend::BackendResult<merge::Merge<backend::TreeId>> write_merged_trees() const;

 private:
  merged_tree::MergedTree base_tree_;
  std::map<repo_path::RepoPathBuf, backend::MergedTreeValue> overrides_;
};

}  // namespace vz_lib::tree_builder
