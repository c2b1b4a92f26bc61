// A commit's root tree as a possibly conflicted set of trees of one store,
// read lazily through the store, with the labels of its terms.
#pragma once

#include <memory>
#include <utility>

#include "vz_lib/conflict_labels.h"
#include "vz_lib/merge.h"
#include "vz_lib/object_id.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::merged_tree {

class MergedTree {
 public:
  // Holds the three without reading anything. Labels, when present, must
  // have one term per tree id (a programming error otherwise).
  MergedTree(std::shared_ptr<const store::Store> store, merge::Merge<backend::TreeId> tree_ids,
             conflict_labels::ConflictLabels labels);

  const store::Store& store() const { return *store_; }
  const std::shared_ptr<const store::Store>& store_ptr() const { return store_; }
  const merge::Merge<backend::TreeId>& tree_ids() const { return tree_ids_; }
  const conflict_labels::ConflictLabels& labels() const { return labels_; }

 private:
  std::shared_ptr<const store::Store> store_;
  merge::Merge<backend::TreeId> tree_ids_;
  conflict_labels::ConflictLabels labels_;
};

}  // namespace vz_lib::merged_tree
