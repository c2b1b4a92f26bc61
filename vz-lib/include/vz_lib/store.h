// The one object through which the engine reads and writes repository
// objects. It owns the repository's object store (Backend), the commit
// Signer and the merge options, and keeps two bounded caches of records
// read or written: 100 commits, 1000 trees (keyed by directory and id, so one
// tree read for two directories is cached twice). Records are immutable and
// shared, so eviction never invalidates a handle.
//
// Shared between threads through std::shared_ptr<const Store>; each cache has
// its own lock, held for one lookup or one insertion and never while the
// Backend works. Two concurrent misses of one key both read and both insert
// (an equal record).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/merge_options.h"
#include "vz_lib/signing.h"
#include "vz_lib/tree.h"

namespace vz_lib::store {

class Store : public std::enable_shared_from_this<Store> {
 public:
  static constexpr size_t kCommitCacheCapacity = 100;
  static constexpr size_t kTreeCacheCapacity = 1000;

  // Both caches start empty. Cannot fail.
  static std::shared_ptr<const Store> create(std::unique_ptr<backend::Backend> backend, signing::Signer signer,
                                             tree_merge::MergeOptions merge_options);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const backend::Backend& backend() const { return *backend_; }
  const signing::Signer& signer() const { return signer_; }
  const tree_merge::MergeOptions& merge_options() const { return merge_options_; }

  // The Backend's identity, unchanged.
  std::string_view name() const { return backend_->name(); }
  size_t commit_id_length() const { return backend_->commit_id_length(); }
  size_t change_id_length() const { return backend_->change_id_length(); }
  const backend::CommitId& root_commit_id() const { return backend_->root_commit_id(); }
  const backend::ChangeId& root_change_id() const { return backend_->root_change_id(); }
  const backend::TreeId& empty_tree_id() const { return backend_->empty_tree_id(); }
  size_t concurrency() const { return backend_->concurrency(); }

  // The commit from the cache, or read and cached (a failed read caches
  // nothing). The engine is synchronous: get_commit_async is the same call.
  backend::BackendResult<commit::Commit> get_commit(const backend::CommitId& id) const;
  backend::BackendResult<commit::Commit> get_commit_async(const backend::CommitId& id) const {
    return get_commit(id);
  }
  // The tree of `dir` from the cache, or read and cached.
  backend::BackendResult<tree::Tree> get_tree(repo_path::RepoPathBuf dir, const backend::TreeId& id) const;
  backend::BackendResult<std::shared_ptr<const backend::Tree>> get_backend_tree(repo_path::RepoPath dir,
                                                                               const backend::TreeId& id) const;
  // Writes and caches the tree.
  backend::BackendResult<tree::Tree> write_tree(repo_path::RepoPathBuf dir, backend::Tree tree) const;
  // Writes (signing through `sign_with` when given) and caches the commit.
  // A record without parents stops the process
  // ("assertion failed: !commit.parents.is_empty()").
  backend::BackendResult<commit::Commit> write_commit(backend::Commit commit,
                                                      const backend::SigningFn* sign_with) const;

  // The Backend's file and symlink operations, unchanged and uncached.
  backend::BackendResult<std::unique_ptr<file_util::ByteReader>> read_file(repo_path::RepoPath path,
                                                                          const backend::FileId& id) const {
    return backend_->read_file(path, id);
  }
  backend::BackendResult<backend::FileId> write_file(repo_path::RepoPath path, file_util::ByteReader& contents) const {
    return backend_->write_file(path, contents);
  }
  backend::BackendResult<std::string> read_symlink(repo_path::RepoPath path, const backend::SymlinkId& id) const {
    return backend_->read_symlink(path, id);
  }
  backend::BackendResult<backend::SymlinkId> write_symlink(repo_path::RepoPath path,
                                                           std::string_view target) const {
    return backend_->write_symlink(path, target);
  }

 private:
  Store(std::unique_ptr<backend::Backend> backend, signing::Signer signer, tree_merge::MergeOptions merge_options);

  // The two caches with their locks.
  struct Caches;

  std::unique_ptr<backend::Backend> backend_;
  signing::Signer signer_;
  tree_merge::MergeOptions merge_options_;
  std::unique_ptr<Caches> caches_;
};

}  // namespace vz_lib::store
