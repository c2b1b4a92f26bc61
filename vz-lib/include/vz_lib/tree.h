// The store-bound tree handle: one directory level of a store, with the
// store it came from so that subtrees can be read.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vz_lib/backend.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::tree {

// Copying shares the store and the record.
class Tree {
 public:
  Tree(std::shared_ptr<const store::Store> store, repo_path::RepoPathBuf dir, backend::TreeId id,
       std::shared_ptr<const backend::Tree> data);
  // The tree of `dir` with no entries and the store's empty tree id; reads
  // nothing and cannot fail.
  static Tree empty(std::shared_ptr<const store::Store> store, repo_path::RepoPathBuf dir);

  const store::Store& store() const { return *store_; }
  const std::shared_ptr<const store::Store>& store_ptr() const { return store_; }
  const repo_path::RepoPathBuf& dir() const { return dir_; }
  const backend::TreeId& id() const { return id_; }
  const backend::Tree& data() const { return *data_; }
  const std::vector<backend::Tree::Entry>& entries() const { return data_->entries(); }
  // The value of the entry named `name`, or null.
  const backend::TreeValue* value(std::string_view name) const { return data_->value(name); }

  // The subdirectory named `name`, read through the store; none when there
  // is no such entry or it is not a directory.
  backend::BackendResult<std::optional<Tree>> sub_tree(repo_path::RepoPathComponent name) const;

  // Same store, directory and id.
  friend bool operator==(const Tree& a, const Tree& b) {
    return a.store_ == b.store_ && a.dir_ == b.dir_ && a.id_ == b.id_;
  }

 private:
  std::shared_ptr<const store::Store> store_;
  repo_path::RepoPathBuf dir_;
  backend::TreeId id_;
  std::shared_ptr<const backend::Tree> data_;
};

}  // namespace vz_lib::tree
