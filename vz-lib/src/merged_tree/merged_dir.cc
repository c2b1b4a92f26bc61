/*
 * Reads the trees behind a conflicted directory and looks names up across them. to_tree_merge
 * turns a merged tree value into one tree per term, with an empty tree in place of an absent term.
 * value looks up one name in every term and settles it trivially under the store's same-change
 * setting. sub_tree and sub_tree_recursive descend by path components and follow a single tree
 * once a level resolves. gather_entry_values steps a set of entry cursors together on one name.
 */
#include "vz_lib/merged_dir.h"

#include "vz_lib/store.h"

namespace vz_lib::merged_tree {
namespace {

using backend::BackendResult;
using backend::TreeId;
using backend::TreeValue;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;

// The trees of `dir` for tree ids of which an absent one stands for the
// empty tree: one read per present id, in term order.
BackendResult<MergedTrees> read_trees(const std::shared_ptr<const store::Store>& store, RepoPath dir,
                                      const merge::Merge<std::optional<TreeId>>& ids) {
  return ids.try_map_joined([&](const std::optional<TreeId>& id) -> BackendResult<tree::Tree> {
    // An absent id gives an empty tree without a store read, so only present ids are read.
    if (!id) return tree::Tree::empty(store, dir.to_owned());
    return store->get_tree(dir.to_owned(), *id);
  });
}

// The tree id of each term, absent for an absent term; none when a present
// term is not a tree.
template <typename Term>
std::optional<merge::Merge<std::optional<TreeId>>> tree_ids_of(const merge::Merge<Term>& values) {
  // Maps an absent term to an absent id; a present term that is not a tree becomes an error, which
  // stops try_map.
  const auto id_of = [](const Term& term) -> std::expected<std::optional<TreeId>, std::monostate> {
    if (!term) return std::nullopt;
    const TreeId* id = term->as_tree();
    if (id == nullptr) return std::unexpected(std::monostate());
    return *id;
  };
  auto ids = values.try_map(id_of);
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

}  // namespace

BackendResult<std::optional<MergedTrees>> to_tree_merge(const std::shared_ptr<const store::Store>& store,
                                                        RepoPath dir, const backend::MergedTreeValue& value) {
  auto ids = tree_ids_of(value);
  // A term that is a file or symlink yields none, not an error; errors come only from the reads.
  if (!ids) return std::nullopt;
  auto trees = read_trees(store, dir, *ids);
  if (!trees) return std::unexpected(std::move(trees.error()));
  return std::move(*trees);
}

MergedEntryValue value(const MergedTrees& trees, repo_path::RepoPathComponent name) {
  // A single tree needs no trivial resolution, so the name is looked up in it directly.
  if (trees.is_resolved()) {
    return MergedEntryValue(merge::Merge<const TreeValue*>::resolved(trees.first().value(name.as_internal_str())));
  }
  auto values = trees.map([&](const tree::Tree& t) { return t.value(name.as_internal_str()); });
  // Uses the same-change setting of the first tree's store. For {x, x, y} the first add cancels
  // the remove, which settles on y.
  if (const auto* resolved = values.resolve_trivial(trees.first().store().merge_options().same_change)) {
    return MergedEntryValue(merge::Merge<const TreeValue*>::resolved(*resolved));
  }
  // Still conflicted: one pointer per term, null where the name is missing.
  return MergedEntryValue(std::move(values));
}

BackendResult<std::optional<MergedTrees>> sub_tree(const MergedTrees& trees, repo_path::RepoPathComponent name) {
  const MergedEntryValue entry = value(trees, name);
  const tree::Tree& first = trees.first();
  const RepoPathBuf dir = first.dir().join(name);
  if (entry.is_resolved()) {
    const TreeValue* resolved = entry.resolved();
    // A name that resolves to absent, or to something other than a tree, has no subtree.
    if (resolved == nullptr || resolved->as_tree() == nullptr) return std::nullopt;
    // The resolved case reads just one tree, so deeper levels follow a single tree.
    auto sub = first.store().get_tree(dir, *resolved->as_tree());
    if (!sub) return std::unexpected(std::move(sub.error()));
    return MergedTrees::resolved(std::move(*sub));
  }
  // A conflicted entry is descended only if every present term is a tree.
  auto ids = tree_ids_of(entry.values());
  if (!ids) return std::nullopt;
  auto sub = read_trees(first.store_ptr(), dir, *ids);
  if (!sub) return std::unexpected(std::move(sub.error()));
  return std::move(*sub);
}

BackendResult<std::optional<MergedTrees>> sub_tree_recursive(const MergedTrees& trees, RepoPath dir) {
  std::optional<MergedTrees> current = trees;
  for (const repo_path::RepoPathComponent name : dir.components()) {
    auto next = sub_tree(*current, name);
    // Returns at once on a read error or at the first level that is not a directory; an empty path
    // returns the input trees.
    if (!next || !*next) return next;
    current = std::move(*next);
  }
  return current;
}

// Each cursor whose next entry has this name contributes that entry and advances, and every other
// cursor gives null and stays put. The cursors must therefore be in step on sorted entries, and
// there must be one per term, because build aborts on an even count.
merge::Merge<const TreeValue*> gather_entry_values(std::span<EntryCursor> cursors, repo_path::RepoPathComponent name) {
  merge::MergeBuilder<const TreeValue*> values;
  values.reserve(cursors.size());
  for (EntryCursor& cursor : cursors) {
    const backend::Tree::Entry* entry = cursor.peek();
    if (entry != nullptr && entry->first.as_ref() == name) {
      values.push_back(&entry->second);
      cursor.advance();
    } else {
      values.push_back(nullptr);
    }
  }
  return std::move(values).build();
}

}  // namespace vz_lib::merged_tree
