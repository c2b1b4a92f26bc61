/*
 * Hands out commits and trees from a backend, wrapping each backend record in a shared, immutable
 * copy that is kept in one of two LRU caches, each with its own mutex. A read looks the record up
 * under that cache's mutex, goes to the backend with the lock released, and then inserts what it
 * read. A write inserts the record it just stored, so a read right after a write makes no backend
 * call. Every commit and tree handed out holds a shared pointer back to the store, so create hands
 * out the store through a shared_ptr.
 */
#include "vz_lib/store.h"

#include <mutex>

#include "util/invariant.h"
#include "util/lru_cache.h"

namespace vz_lib::store {

struct Store::Caches {
  // Trees are keyed by directory as well as id, so one tree id read under two directories takes
  // two cache slots and two backend reads.
  struct TreeKey {
    repo_path::RepoPathBuf dir;
    backend::TreeId id;
    friend bool operator==(const TreeKey&, const TreeKey&) = default;
  };
  struct TreeKeyHash {
    size_t operator()(const TreeKey& key) const {
      // Combines the two hashes as dir_hash * 31 + id_hash; size_t arithmetic wraps, so the sum
      // may overflow without harm.
      return std::hash<repo_path::RepoPathBuf>{}(key.dir) * 31 + std::hash<backend::TreeId>{}(key.id);
    }
  };

  std::mutex commit_mutex;
  LruCache<backend::CommitId, std::shared_ptr<const backend::Commit>> commits{kCommitCacheCapacity};
  std::mutex tree_mutex;
  LruCache<TreeKey, std::shared_ptr<const backend::Tree>, TreeKeyHash> trees{kTreeCacheCapacity};
};

Store::Store(std::unique_ptr<backend::Backend> backend, signing::Signer signer, tree_merge::MergeOptions merge_options)
    : backend_(std::move(backend)),
      signer_(std::move(signer)),
      merge_options_(merge_options),
      caches_(std::make_unique<Caches>()) {}

Store::~Store() = default;

std::shared_ptr<const Store> Store::create(std::unique_ptr<backend::Backend> backend, signing::Signer signer,
                                           tree_merge::MergeOptions merge_options) {
  // shared_from_this in the getters only works on a store owned by a shared_ptr, which this
  // guarantees.
  return std::shared_ptr<const Store>(new Store(std::move(backend), std::move(signer), merge_options));
}

backend::BackendResult<commit::Commit> Store::get_commit(const backend::CommitId& id) const {
  std::optional<std::shared_ptr<const backend::Commit>> cached;
  {
    std::lock_guard lock(caches_->commit_mutex);
    cached = caches_->commits.get(id);
  }
  // On a miss the backend is read with no lock held, so two threads missing the same id may both
  // read it and both insert it. A failed read returns before the insert, so failures are never
  // cached.
  if (!cached) {
    auto read = backend_->read_commit(id);
    if (!read) return std::unexpected(std::move(read.error()));
    cached = std::make_shared<const backend::Commit>(std::move(*read));
    std::lock_guard lock(caches_->commit_mutex);
    caches_->commits.insert(id, *cached);
  }
  return commit::Commit(shared_from_this(), id, std::move(*cached));
}

backend::BackendResult<std::shared_ptr<const backend::Tree>> Store::get_backend_tree(repo_path::RepoPath dir,
                                                                                    const backend::TreeId& id) const {
  Caches::TreeKey key{dir.to_owned(), id};
  {
    std::lock_guard lock(caches_->tree_mutex);
    if (auto cached = caches_->trees.get(key)) return std::move(*cached);
  }
  auto read = backend_->read_tree(dir, id);
  if (!read) return std::unexpected(std::move(read.error()));
  auto data = std::make_shared<const backend::Tree>(std::move(*read));
  std::lock_guard lock(caches_->tree_mutex);
  caches_->trees.insert(std::move(key), data);
  return data;
}

backend::BackendResult<tree::Tree> Store::get_tree(repo_path::RepoPathBuf dir, const backend::TreeId& id) const {
  auto data = get_backend_tree(dir, id);
  if (!data) return std::unexpected(std::move(data.error()));
  return tree::Tree(shared_from_this(), std::move(dir), id, std::move(*data));
}

backend::BackendResult<tree::Tree> Store::write_tree(repo_path::RepoPathBuf dir, backend::Tree tree) const {
  // The tree goes to the backend first and is cached only under the id the backend returns, keyed
  // with the directory it was written for.
  auto id = backend_->write_tree(dir, tree);
  if (!id) return std::unexpected(std::move(id.error()));
  auto data = std::make_shared<const backend::Tree>(std::move(tree));
  {
    std::lock_guard lock(caches_->tree_mutex);
    caches_->trees.insert(Caches::TreeKey{dir, *id}, data);
  }
  return tree::Tree(shared_from_this(), std::move(dir), std::move(*id), std::move(data));
}

backend::BackendResult<commit::Commit> Store::write_commit(backend::Commit commit,
                                                           const backend::SigningFn* sign_with) const {
  // A commit without parents aborts the process rather than returning an error; the death test
  // matches this exact message.
  if (commit.parents.empty()) invariant_failed("assertion failed: !commit.parents.is_empty()");
  auto written = backend_->write_commit(std::move(commit), sign_with);
  if (!written) return std::unexpected(std::move(written.error()));
  auto data = std::make_shared<const backend::Commit>(std::move(written->second));
  {
    std::lock_guard lock(caches_->commit_mutex);
    caches_->commits.insert(written->first, data);
  }
  return commit::Commit(shared_from_this(), std::move(written->first), std::move(data));
}

}  // namespace vz_lib::store
