/*
 * Wraps one decoded tree record together with its store, directory and id, and turns named
 * subdirectory entries into further trees through the store's cache.
 */
#include "vz_lib/tree.h"

#include "vz_lib/store.h"

namespace vz_lib::tree {

Tree::Tree(std::shared_ptr<const store::Store> store, repo_path::RepoPathBuf dir, backend::TreeId id,
           std::shared_ptr<const backend::Tree> data)
    : store_(std::move(store)), dir_(std::move(dir)), id_(std::move(id)), data_(std::move(data)) {}

Tree Tree::empty(std::shared_ptr<const store::Store> store, repo_path::RepoPathBuf dir) {
  // The id is read before store is moved into the call, because after the move the pointer is
  // empty.
  backend::TreeId id = store->empty_tree_id();
  return Tree(std::move(store), std::move(dir), std::move(id), std::make_shared<const backend::Tree>());
}

backend::BackendResult<std::optional<Tree>> Tree::sub_tree(repo_path::RepoPathComponent name) const {
  const backend::TreeValue* value = data_->value(name.as_internal_str());
  // A name that is absent, or that names a non-tree entry, gives an empty optional rather than an
  // error.
  if (value == nullptr || value->as_tree() == nullptr) return std::optional<Tree>();
  auto sub = store_->get_tree(dir_.join(name), *value->as_tree());
  if (!sub) return std::unexpected(std::move(sub.error()));
  return std::optional<Tree>(std::move(*sub));
}

}  // namespace vz_lib::tree
