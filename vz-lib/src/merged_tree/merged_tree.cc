/*
 * Holds a store, a merge of root tree ids and optional conflict labels, one label per term.
 * path_value reads the root trees and descends through merged_dir's helpers. merge_no_resolve
 * flattens several labelled merged trees into one merge, keeping labels aligned with ids, and
 * simplifies both together. resolve then runs tree_merge::merge_trees, and merge chains the two.
 */
#include "vz_lib/merged_tree.h"

#include <fmt/format.h>

#include "util/invariant.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::merged_tree {
namespace {

using backend::BackendResult;
using backend::MergedTreeValue;
using backend::TreeId;

// Aborts with both side counts in the message when they differ.
void check_same_sides(size_t label_sides, size_t tree_sides) {
  if (label_sides != tree_sides) {
    invariant_failed(fmt::format("assertion failed: conflict labels have as many sides as the tree ids ({} != {})",
                                 label_sides, tree_sides));
  }
}

}  // namespace

MergedTree::MergedTree(std::shared_ptr<const store::Store> store, merge::Merge<TreeId> tree_ids,
                       conflict_labels::ConflictLabels labels)
    : store_(std::move(store)), tree_ids_(std::move(tree_ids)), labels_(std::move(labels)) {
  // Checked only when labels exist; a tree without labels may have any number of sides.
  if (labels_.has_labels()) check_same_sides(labels_.as_merge().num_sides(), tree_ids_.num_sides());
}

merge::Merge<std::string_view> MergedTree::labels_by_term(std::string_view label) const {
  // A resolved tree must have no labels, and it gets the caller's label as its single term, so a
  // resolved tree with label "x" gives {"x"}.
  if (tree_ids_.is_resolved()) {
    if (labels_.has_labels()) invariant_failed("assertion failed: !self.labels.has_labels()");
    return merge::Merge<std::string_view>::resolved(label);
  }
  // An unlabelled conflict gets an empty string per term.
  if (!labels_.has_labels()) return tree_ids_.map([](const TreeId&) { return std::string_view(); });
  check_same_sides(labels_.as_merge().num_sides(), tree_ids_.num_sides());
  return labels_.as_merge().map([](const std::string& text) { return std::string_view(text); });
}

MergedTreeValue MergedTree::to_merged_tree_value() const { return backend::tree_ids_to_value(tree_ids_); }

BackendResult<MergedTrees> MergedTree::trees() const {
  return tree_ids_.try_map_joined(
      [&](const TreeId& id) { return store_->get_tree(repo_path::RepoPathBuf::root(), id); });
}

BackendResult<MergedTreeValue> MergedTree::path_value(repo_path::RepoPath path) const {
  const auto split = path.split();
  // The root has no parent directory, so its value is the root tree ids themselves and nothing is
  // read.
  if (!split) return to_merged_tree_value();
  const auto& [dir, name] = *split;
  auto roots = trees();
  if (!roots) return std::unexpected(std::move(roots.error()));
  auto dir_trees = sub_tree_recursive(*roots, dir);
  if (!dir_trees) return std::unexpected(std::move(dir_trees.error()));
  // A level on the way is not a directory in any merged sense, so the path is absent.
  if (!*dir_trees) return MergedTreeValue::resolved(std::nullopt);
  // Null pointers for a missing name become absent terms, and the others are copied into the
  // value.
  return value(**dir_trees, name).values().map(
      [](const backend::TreeValue* term) { return term ? std::optional(*term) : std::nullopt; });
}

MergedTree MergedTree::merge_no_resolve(merge::Merge<LabeledTree> inputs) {
  // The store comes from the first input.
  std::shared_ptr<const store::Store> store = inputs.first().first.store_ptr();
  // Each input gives one label per term: a resolved input gives its own label, and a conflicted
  // one gives its stored labels or empty strings.
  auto nested_labels = inputs.map([](const LabeledTree& input) { return input.first.labels_by_term(input.second); });
  // Labels are flattened exactly like the ids below, so position i of each refers to the same
  // tree.
  auto labels = conflict_labels::ConflictLabels::from_merge(
      merge::flatten_nested(std::move(nested_labels)).map([](std::string_view text) { return std::string(text); }));
  std::vector<merge::Merge<TreeId>> nested_ids;
  nested_ids.reserve(inputs.size());
  for (LabeledTree& input : std::move(inputs).into_vec()) nested_ids.push_back(std::move(input.first).into_tree_ids());
  // A conflicted input in a remove position goes in with adds and removes swapped, so {a, {x, y,
  // z}, b} flattens to {a, z, y, x, b}.
  auto ids = merge::flatten_nested(merge::Merge<merge::Merge<TreeId>>::from_vec(std::move(nested_ids)));
  // Cancelling a pair of ids drops their labels too. In the tests, {z, y, x} labelled l0 to l2,
  // with base x and right a, becomes {z, y, a} labelled {l0, l1, right}.
  auto [simplified_labels, simplified_ids] = labels.simplify_with(ids);
  return MergedTree(std::move(store), std::move(simplified_ids), std::move(simplified_labels));
}

BackendResult<MergedTree> MergedTree::resolve() && {
  // Consumes this tree and merges its ids through the store.
  auto merged = tree_merge::merge_trees(store_, tree_ids_);
  if (!merged) return std::unexpected(std::move(merged.error()));
  // A fully resolved result carries no labels.
  if (merged->is_resolved()) return MergedTree(std::move(store_), std::move(*merged), {});
  auto [labels, ids] = labels_.simplify_with(*merged);
  return MergedTree(std::move(store_), std::move(ids), std::move(labels));
}

BackendResult<MergedTree> MergedTree::merge(merge::Merge<LabeledTree> inputs) {
  return merge_no_resolve(std::move(inputs)).resolve();
}

}  // namespace vz_lib::merged_tree
