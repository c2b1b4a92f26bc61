// A repository as its readers reach it (the Repo interface: view, commit
// index, stores and change-id lookups), the repository at one operation
// (ReadonlyRepo), and the loader that opens it from its five stores: at a
// given operation, or at the head operation, reconciling divergent heads
// under the operation-heads lock.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/index.h"
#include "vz_lib/object_id.h"
#include "vz_lib/op_heads_store.h"
#include "vz_lib/operation.h"
#include "vz_lib/settings.h"
#include "vz_lib/view.h"

namespace vz_lib::store {
class Store;
}
namespace vz_lib::submodule_store {
class SubmoduleStore;
}
namespace vz_lib::transaction {
class Transaction;
}

namespace vz_lib::repo {

using backend::ChangeId;
using backend::CommitId;

// The failure of loading a repository or of merging operations. Texts:
//   kBackend            the store error's own text
//   kIndex              the index error's own text
//   kIndexStore         "Failed to read index" / "Failed to write index"
//   kOpHeadsStore       the heads store's text ("Failed to record operation head {hex}", ...)
//   kOpStore            the operation store error's own text
//   kTransactionCommit  "Failed to commit new operation", caused by the commit error
struct RepoLoaderError {
  enum class Kind { kBackend, kIndex, kIndexStore, kOpHeadsStore, kOpStore, kTransactionCommit };

  ErrorPtr error;  // the wrapped error
  Kind kind = Kind::kOpStore;

  static RepoLoaderError backend(backend::BackendError error);
  static RepoLoaderError index(index::IndexError error);
  static RepoLoaderError index_store(index::IndexStoreError error);
  static RepoLoaderError op_heads_store(op_heads_store::OpHeadsStoreError error);
  static RepoLoaderError op_store(op_store::OpStoreError error);
  static RepoLoaderError transaction_commit(ErrorPtr error);

  std::string message() const;
  ErrorPtr source() const;
};

template <typename T>
using RepoLoaderResult = std::expected<T, RepoLoaderError>;

class ReadonlyRepo;

// Only read through this interface; passed borrowed.
class Repo {
 public:
  virtual ~Repo() = default;
  // The read-only repository this one is, or was started from.
  virtual const ReadonlyRepo& base_repo() const = 0;
  virtual const std::shared_ptr<const store::Store>& store() const = 0;
  virtual const std::shared_ptr<const op_store::OpStore>& op_store() const = 0;
  virtual const index::Index& index() const = 0;
  virtual const view::View& view() const = 0;
  virtual const std::shared_ptr<const submodule_store::SubmoduleStore>& submodule_store() const = 0;
  // The commits of exactly this change id, none when no commit has it.
  virtual index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id(
      const ChangeId& change_id) const = 0;
  // The commits of the one change id the prefix names, over every indexed
  // commit (visible and hidden).
  virtual index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> resolve_change_id_prefix(
      const object_id::HexPrefix& prefix) const = 0;
  // The hex digits that make the change id unique among the indexed ones.
  virtual index::IndexResult<size_t> shortest_unique_change_id_prefix_len(const ChangeId& change_id) const = 0;
};

// The settings and the five stores of one repository. Copies share every
// store, so every repository loaded through a loader or its copies uses the
// same store objects. Loading runs on the calling thread. `notices` receives
// the lines the index store has for the user (that an index is rebuilt);
// without it they are dropped.
class RepoLoader {
 public:
  RepoLoader(settings::UserSettings settings, std::shared_ptr<const store::Store> store,
             std::shared_ptr<const op_store::OpStore> op_store,
             std::shared_ptr<const op_heads_store::OpHeadsStore> op_heads_store,
             std::shared_ptr<const index::IndexStore> index_store,
             std::shared_ptr<const submodule_store::SubmoduleStore> submodule_store,
             NoticeSink notices = {});

  const settings::UserSettings& settings() const { return settings_; }
  const std::shared_ptr<const store::Store>& store() const { return store_; }
  const std::shared_ptr<const op_store::OpStore>& op_store() const { return op_store_; }
  const std::shared_ptr<const op_heads_store::OpHeadsStore>& op_heads_store() const { return op_heads_store_; }
  const std::shared_ptr<const index::IndexStore>& index_store() const { return index_store_; }
  const std::shared_ptr<const submodule_store::SubmoduleStore>& submodule_store() const { return submodule_store_; }

  // The repository at the head operation. One head: read, no lock, nothing
  // written. Several: under the heads lock the heads are read again,
  // ancestors of other heads dropped, and a lone survivor recorded as the
  // head; several survivors (by end time, then id) are merged into one new
  // operation "reconcile divergent operations", recorded as the only head.
  RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> load_at_head() const;
  // The repository at `op`; the index store may write missing segments.
  RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> load_at(const operation::Operation& op) const;
  RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> finish_load(operation::Operation op, view::View view) const;
  // The operation store's root operation; read without a file.
  operation::Operation root_operation() const;

  // Merges `ops` (in merge order) into one new operation whose parents they
  // are, written but not recorded as a head, and loads the repository
  // there. No operation: the root; one: that one; nothing written then.
  // Without a description each written operation is "merge {n} operations".
  // The count is the number of commits the merges rebased.
  RepoLoaderResult<std::pair<std::shared_ptr<const ReadonlyRepo>, size_t>> merge_operations(
      std::vector<operation::Operation> ops, const std::optional<ref_name::WorkspaceNameBuf>& workspace_name,
      const std::optional<std::string>& description) const;

 private:
  RepoLoaderResult<operation::Operation> resolve_op_heads() const;

  settings::UserSettings settings_;
  std::shared_ptr<const store::Store> store_;
  std::shared_ptr<const op_store::OpStore> op_store_;
  std::shared_ptr<const op_heads_store::OpHeadsStore> op_heads_store_;
  std::shared_ptr<const index::IndexStore> index_store_;
  std::shared_ptr<const submodule_store::SubmoduleStore> submodule_store_;
  NoticeSink notices_;
};

// A repository at one operation; immutable once built (its change-id index
// is built at most once, on first use, guarded for several threads) and
// always held by shared pointer.
class ReadonlyRepo : public Repo, public std::enable_shared_from_this<ReadonlyRepo> {
 public:
  ReadonlyRepo(RepoLoader loader, operation::Operation operation, view::View view,
               std::shared_ptr<const index::ReadonlyIndex> index);

  const ReadonlyRepo& base_repo() const override { return *this; }
  const std::shared_ptr<const store::Store>& store() const override { return loader_.store(); }
  const std::shared_ptr<const op_store::OpStore>& op_store() const override { return loader_.op_store(); }
  const index::Index& index() const override { return index_->as_index(); }
  const view::View& view() const override { return view_; }
  const std::shared_ptr<const submodule_store::SubmoduleStore>& submodule_store() const override {
    return loader_.submodule_store();
  }
  index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id(
      const ChangeId& change_id) const override;
  index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> resolve_change_id_prefix(
      const object_id::HexPrefix& prefix) const override;
  index::IndexResult<size_t> shortest_unique_change_id_prefix_len(const ChangeId& change_id) const override;

  const operation::Operation& operation() const { return operation_; }
  const RepoLoader& loader() const { return loader_; }
  const settings::UserSettings& settings() const { return loader_.settings(); }
  const index::ReadonlyIndex& readonly_index() const { return *index_; }
  const std::shared_ptr<const index::ReadonlyIndex>& readonly_index_ptr() const { return index_; }

  // The repository at `op` through the same loader and stores.
  RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> reload_at(const operation::Operation& op) const;
  // A transaction on this repository; writes nothing.
  transaction::Transaction start_transaction() const;

 private:
  const index::ChangeIdIndex& change_id_index() const;

  RepoLoader loader_;
  operation::Operation operation_;
  view::View view_;
  std::shared_ptr<const index::ReadonlyIndex> index_;
  mutable std::once_flag change_id_index_once_;
  mutable std::unique_ptr<index::ChangeIdIndex> change_id_index_;
};

// The change id's commits through a prefix lookup covering all its digits.
index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id_by_prefix(
    const index::ChangeIdIndex& change_id_index, const ChangeId& change_id);

}  // namespace vz_lib::repo
