/*
 * Builds new tree objects from a base tree plus per-path overrides, and extends this to merged
 * trees with one builder per term. TreeBuilder records overrides and reads only the base
 * directories on the way to each override's parent. It applies the overrides to copies of those
 * entry maps, then writes directories level by level from the deepest up, putting each written id
 * into its parent until the root is written. MergedTreeBuilder pads the base to the widest
 * override, gives each term's value to its own TreeBuilder, and simplifies the resulting ids and
 * labels.
 */
#include "vz_lib/tree_builder.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "util/invariant.h"
#include "util/worker_pool.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/store.h"

namespace vz_lib::tree_builder {
namespace {

using backend::BackendResult;
using backend::TreeId;
using backend::TreeValue;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using repo_path::RepoPathComponentBuf;
using NeededDirs = repo_path::RepoPathTree<std::monostate>;

// A level of at least this many directories is written in parallel.
constexpr size_t kParallelLevel = 64;

// Counts path components, so the root is 0 and "a/b" is 2; write_tree uses this to pick the
// deepest remaining level.
size_t depth_of(const RepoPathBuf& dir) {
  size_t depth = 0;
  for ([[maybe_unused]] const auto component : dir.components()) ++depth;
  return depth;
}

}  // namespace

void TreeBuilder::set_or_remove(RepoPathBuf path, Override value) {
  // Both later steps take the parent of each override path, and the root has no parent entry that
  // could hold a value.
  if (path.is_root()) invariant_failed("assertion failed: !path.is_root()");
  // A second override of the same path replaces the first.
  overrides_.insert_or_assign(std::move(path), std::move(value));
}

BackendResult<std::map<RepoPathBuf, TreeBuilder::Entries>> TreeBuilder::get_base_trees() const {
  NeededDirs needed;
  // The walk below reaches directories only through node.children() from the root, so only
  // directories in this tree are read.
  for (const auto& [path, value] : overrides_) needed.add(*path.parent());

  std::map<RepoPathBuf, Entries> trees_to_write;
  // Each directory read, then its needed subdirectories, depth first.
  const auto read = [&](auto& self, const RepoPathBuf& dir, const tree::Tree& tree,
                        const NeededDirs& node) -> BackendResult<void> {
    // Creates the entry even for a directory that ends up empty, so every directory on the way to
    // an override has an entry for write_tree to fill and later fold into its parent.
    Entries& entries = trees_to_write[dir];
    for (const auto& [name, value] : tree.entries()) entries.emplace(name, value);
    for (const auto& [name, child] : node.children()) {
      RepoPathBuf child_dir = dir.join(name);
      const TreeValue* value = tree.value(name.as_internal_str());
      // A child that is missing or is a file in the base reads as an empty tree: with file "a" in
      // the base and an override for "a/b", "a" becomes a directory.
      BackendResult<tree::Tree> sub = value != nullptr && value->as_tree() != nullptr
                                          ? store_->get_tree(child_dir, *value->as_tree())
                                          : tree::Tree::empty(store_, child_dir);
      // The first failed read ends the whole walk and becomes the result.
      if (!sub) return std::unexpected(std::move(sub.error()));
      if (auto done = self(self, child_dir, *sub, *child); !done) return done;
    }
    return {};
  };
  auto root = store_->get_tree(RepoPathBuf::root(), base_tree_id_);
  if (!root) return std::unexpected(std::move(root.error()));
  if (auto done = read(read, RepoPathBuf::root(), *root, needed); !done) return std::unexpected(std::move(done.error()));
  return trees_to_write;
}

BackendResult<TreeId> TreeBuilder::write_tree() && {
  // With nothing to change, the base id is returned without reading or writing any object.
  if (overrides_.empty()) return base_tree_id_;
  auto trees_to_write = get_base_trees();
  if (!trees_to_write) return std::unexpected(std::move(trees_to_write.error()));
  for (auto& [path, value] : overrides_) {
    const auto [dir, name] = *path.as_ref().split();
    Entries& entries = (*trees_to_write)[dir.to_owned()];
    // A value replaces the parent's entry. nullopt erases it, and erasing a name that is not there
    // changes nothing.
    if (value) {
      entries.insert_or_assign(name.to_owned(), std::move(*value));
    } else {
      entries.erase(name.to_owned());
    }
  }
  const auto to_tree = [](Entries entries) {
    return backend::Tree::from_sorted_entries({std::make_move_iterator(entries.begin()),
                                               std::make_move_iterator(entries.end())});
  };
  // Directories are written deepest first; those of one depth do not depend
  // on each other, so a large level is written on the thread pool.
  while (true) {
    // Writing a level only adds ids to shallower parents, so the maximum depth falls on each pass
    // until only the root (depth 0) is left.
    size_t depth = 0;
    for (const auto& [dir, entries] : *trees_to_write) depth = std::max(depth, depth_of(dir));
    if (depth == 0) {
      if (trees_to_write->size() != 1) invariant_failed("assertion failed: trees_to_write.is_empty()");
      auto root = trees_to_write->begin();
      // The root is written even with no entries, so removing every file still yields a tree id.
      auto written = store_->write_tree(root->first, to_tree(std::move(root->second)));
      if (!written) return std::unexpected(std::move(written.error()));
      return written->id();
    }
    std::vector<std::pair<RepoPathBuf, Entries>> level;
    // Moves every directory of this depth out of the map, so the next pass sees only shallower
    // ones.
    for (auto it = trees_to_write->begin(); it != trees_to_write->end();) {
      if (depth_of(it->first) == depth) {
        level.emplace_back(it->first, std::move(it->second));
        it = trees_to_write->erase(it);
      } else {
        ++it;
      }
    }
    // The map iterates in path order, so after this the level is written and folded back in
    // reverse path order.
    std::reverse(level.begin(), level.end());
    // None for a directory left without entries, which is not written.
    std::vector<std::optional<BackendResult<TreeId>>> written(level.size());
    const auto write_one = [&](size_t i) {
      // An emptied directory is not stored, and its slot in written stays nullopt.
      if (level[i].second.empty()) return;
      auto tree = store_->write_tree(level[i].first, to_tree(std::move(level[i].second)));
      // Each index fills only its own slot, so parallel workers touch disjoint elements.
      written[i] = tree ? BackendResult<TreeId>(tree->id()) : std::unexpected(std::move(tree.error()));
    };
    if (level.size() >= kParallelLevel) {
      // The workers hash the trees they write: the digest library starts
      // here, on the thread that owns them.
      content_hash::init_digests();
      worker_pool::for_each_index(level.size(), write_one);
    } else {
      for (size_t i = 0; i < level.size(); ++i) write_one(i);
    }
    for (size_t i = 0; i < level.size(); ++i) {
      const auto split = level[i].first.as_ref().split();
      // The parent is always shallower, so its entries are complete before its own level is
      // written.
      Entries& parent = (*trees_to_write)[split->first.to_owned()];
      const RepoPathComponentBuf name = split->second.to_owned();
      if (!written[i]) {
        const auto it = parent.find(name);
        // An emptied directory removes the parent's entry only while that entry is a tree. A file
        // override at the same name stays: overriding "a" with g and removing "a/x" leaves file
        // "a".
        if (it != parent.end() && it->second.as_tree() != nullptr) parent.erase(it);
        continue;
      }
      // Every write in the level has already run, so the first error in level order is returned
      // after them.
      if (!*written[i]) return std::unexpected(std::move(written[i]->error()));
      // The new subtree id replaces whatever the parent holds at that name, so a directory written
      // below a path wins over a file override for that path.
      parent.insert_or_assign(name, TreeValue::tree(std::move(**written[i])));
    }
  }
}

// There is no root check here. A root path fails later, when write_merged_trees passes it to each
// term's TreeBuilder.
void MergedTreeBuilder::set_or_remove(RepoPathBuf path, backend::MergedTreeValue values) {
  overrides_.insert_or_assign(std::move(path), std::move(values));
}

BackendResult<merge::Merge<TreeId>> MergedTreeBuilder::write_merged_trees() const {
  const auto& store = base_tree_.store_ptr();
  std::vector<TreeId> base_ids = base_tree_.tree_ids().to_vec();
  size_t num_sides = 0;
  for (const auto& [path, values] : overrides_) num_sides = std::max(num_sides, values.num_sides());
  // A merge of n sides has 2n-1 terms. A resolved base (1 term) with a 3-term override (2 sides)
  // is padded to base, empty, empty.
  if (base_tree_.tree_ids().num_sides() < num_sides) base_ids.resize(2 * num_sides - 1, store->empty_tree_id());

  std::vector<TreeBuilder> builders;
  builders.reserve(base_ids.size());
  for (TreeId& id : base_ids) builders.emplace_back(store, std::move(id));
  for (const auto& [path, values] : overrides_) {
    for (size_t i = 0; i < builders.size(); ++i) {
      // A resolved override gives every term the same value. Otherwise term i takes the i-th
      // value, and terms past its end remove the path, so a 3-term override on a 5-term base
      // removes the path in terms 3 and 4.
      Override term = values.is_resolved() ? values.first() : i < values.size() ? values[i] : std::nullopt;
      builders[i].set_or_remove(path, std::move(term));
    }
  }
  merge::MergeBuilder<TreeId> ids;
  ids.reserve(builders.size());
  for (TreeBuilder& builder : builders) {
    auto id = std::move(builder).write_tree();
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(std::move(*id));
  }
  return std::move(ids).build();
}

BackendResult<merged_tree::MergedTree> MergedTreeBuilder::write_tree() && {
  auto ids = write_merged_trees();
  if (!ids) return std::unexpected(std::move(ids.error()));
  const conflict_labels::ConflictLabels& base_labels = base_tree_.labels();
  const conflict_labels::ConflictLabels labels =
      base_labels.num_terms() == ids->size() && ids->size() > 1 ? base_labels : conflict_labels::ConflictLabels();
  auto [simplified_labels, simplified_ids] = labels.simplify_with(*ids);
  std::shared_ptr<const store::Store> store = base_tree_.store_ptr();
  // A result that simplifies to one tree carries no labels; a conflicted one is passed through
  // resolve().
  if (simplified_ids.is_resolved()) {
    return merged_tree::MergedTree(std::move(store), std::move(simplified_ids), {});
  }
  return merged_tree::MergedTree(std::move(store), std::move(simplified_ids), std::move(simplified_labels)).resolve();
}

}  // namespace vz_lib::tree_builder
