/*
 * Constructs a MergedTree and aborts through invariant_failed when labels are present but their
 * term count differs from the number of tree ids.
 */
#include "vz_lib/merged_tree.h"

#include "util/invariant.h"

namespace vz_lib::merged_tree {

MergedTree::MergedTree(std::shared_ptr<const store::Store> store, merge::Merge<backend::TreeId> tree_ids,
                       conflict_labels::ConflictLabels labels)
    : store_(std::move(store)), tree_ids_(std::move(tree_ids)), labels_(std::move(labels)) {
  if (labels_.has_labels() && labels_.num_terms() != tree_ids_.size()) {
    invariant_failed("assertion failed: conflict labels have one term per tree");
  }
}

}  // namespace vz_lib::merged_tree
