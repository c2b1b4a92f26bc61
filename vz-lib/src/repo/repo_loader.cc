// Loading a repository at an operation, and at the head operation with the
// reconciliation of divergent heads.
#include <algorithm>
#include <unordered_set>

#include "util/invariant.h"
#include "vz_lib/dag_walk_async.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/repo.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

namespace {

using operation::Operation;
using op_store::OperationId;
using op_walk::OperationByEndTime;

// Earliest end first; equal end times by id bytes, so that the merge order
// does not depend on how the heads were listed.
void order_for_merge(std::vector<Operation>& ops) {
  // Example: end times 5 and 3 give the second operation first; at equal times the smaller id goes
  // first.
  std::sort(ops.begin(), ops.end(), [](const Operation& a, const Operation& b) {
    const int64_t ta = a.metadata().end_time.timestamp.value;
    const int64_t tb = b.metadata().end_time.timestamp.value;
    if (ta != tb) return ta < tb;
    return a.id() < b.id();
  });
}

// The heads among `ops`: those no other of them reaches through parents.
op_store::OpStoreResult<std::vector<Operation>> drop_ancestor_heads(const std::vector<Operation>& ops) {
  std::vector<OperationByEndTime> nodes;
  for (const Operation& op : ops) nodes.emplace_back(op);
  op_walk::OperationIdOf id_fn;
  // Reads each operation's parents from the op store; a read error ends the walk and is returned.
  auto parents_fn = [](const OperationByEndTime& node) -> op_store::OpStoreResult<std::vector<OperationByEndTime>> {
    auto parents = node.get().parents();
    if (!parents) return std::unexpected(std::move(parents.error()));
    std::vector<OperationByEndTime> out;
    for (Operation& p : *parents) out.emplace_back(std::move(p));
    return out;
  };
  auto heads = dag_walk_async::heads<OperationByEndTime, OperationId, op_store::OpStoreError>(std::move(nodes), id_fn,
                                                                                              parents_fn);
  if (!heads) return std::unexpected(std::move(heads.error()));
  std::vector<Operation> out;
  for (OperationByEndTime& node : *heads) out.push_back(std::move(node).into_operation());
  return out;
}

}  // namespace

RepoLoader::RepoLoader(settings::UserSettings settings, std::shared_ptr<const store::Store> store,
                       std::shared_ptr<const op_store::OpStore> op_store,
                       std::shared_ptr<const op_heads_store::OpHeadsStore> op_heads_store,
                       std::shared_ptr<const index::IndexStore> index_store,
                       std::shared_ptr<const submodule_store::SubmoduleStore> submodule_store,
                       NoticeSink notices)
    : settings_(std::move(settings)),
      store_(std::move(store)),
      op_store_(std::move(op_store)),
      op_heads_store_(std::move(op_heads_store)),
      index_store_(std::move(index_store)),
      submodule_store_(std::move(submodule_store)),
      notices_(std::move(notices)) {}

// The root operation must always be readable; a failed read aborts instead of returning an error.
operation::Operation RepoLoader::root_operation() const {
  const OperationId& id = op_store_->root_operation_id();
  auto record = op_store_->read_operation(id);
  if (!record) invariant_failed("the root operation is read without a file");
  return Operation(op_store_, id, std::move(*record));
}

// Loads the index for `op` from the index store. `*this` is copied into the new repo, so
// `reload_at` can load other operations with the same stores.
RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> RepoLoader::finish_load(Operation op, view::View view) const {
  auto index = index_store_->get_index_at_op(op, store_, notices_);
  if (!index) return std::unexpected(RepoLoaderError::index_store(std::move(index.error())));
  return std::make_shared<const ReadonlyRepo>(*this, std::move(op), std::move(view), std::move(*index));
}

RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> RepoLoader::load_at(const Operation& op) const {
  // The view is read before the index, so an op-store error is reported before any index work.
  auto view = op.view();
  if (!view) return std::unexpected(RepoLoaderError::op_store(std::move(view.error())));
  return finish_load(op, std::move(*view));
}

RepoLoaderResult<std::shared_ptr<const ReadonlyRepo>> RepoLoader::load_at_head() const {
  auto op = resolve_op_heads();
  if (!op) return std::unexpected(std::move(op.error()));
  return load_at(*op);
}

// Turns the op heads into one operation. With a single head it is read without locking.
RepoLoaderResult<Operation> RepoLoader::resolve_op_heads() const {
  const auto read_one = [this](const OperationId& id) -> RepoLoaderResult<Operation> {
    auto record = op_store_->read_operation(id);
    if (!record) return std::unexpected(RepoLoaderError::op_store(std::move(record.error())));
    return Operation(op_store_, id, std::move(*record));
  };
  auto ids = op_heads_store_->get_op_heads();
  if (!ids) return std::unexpected(RepoLoaderError::op_heads_store(std::move(ids.error())));
  if (ids->size() == 1) return read_one(ids->front());

  // The lock object lives to the end of this call, and the heads are read again under it; they may
  // have become a single head before the lock was taken.
  auto lock = op_heads_store_->lock();
  if (!lock) return std::unexpected(RepoLoaderError::op_heads_store(std::move(lock.error())));
  ids = op_heads_store_->get_op_heads();
  if (!ids) return std::unexpected(RepoLoaderError::op_heads_store(std::move(ids.error())));
  if (ids->size() == 1) return read_one(ids->front());

  auto heads = operation::read_operations(op_store_, *ids);
  if (!heads) return std::unexpected(RepoLoaderError::op_store(std::move(heads.error())));
  // Heads that are ancestors of other heads are dropped, and every listed id not among the
  // survivors is obsolete.
  auto survivors = drop_ancestor_heads(*heads);
  if (!survivors) return std::unexpected(RepoLoaderError::op_store(std::move(survivors.error())));
  std::unordered_set<OperationId> kept;
  for (const Operation& op : *survivors) kept.insert(op.id());
  std::vector<OperationId> obsolete;
  for (const OperationId& id : *ids) {
    if (!kept.contains(id)) obsolete.push_back(id);
  }
  // Example: heads {O1, O2}, with O1 an ancestor of O2, leave O2 alone; the store replaces O1 with
  // O2 and no merge is made.
  if (survivors->size() == 1) {
    Operation survivor = std::move(survivors->front());
    auto updated = op_heads_store_->update_op_heads(obsolete, survivor.id());
    if (!updated) return std::unexpected(RepoLoaderError::op_heads_store(std::move(updated.error())));
    return survivor;
  }
  // Sorting first makes the merge independent of the order in which the op heads store listed the
  // heads.
  order_for_merge(*survivors);
  auto merged = merge_operations(std::move(*survivors), std::nullopt, std::string("reconcile divergent operations"));
  if (!merged) return std::unexpected(std::move(merged.error()));
  Operation new_op = merged->first->operation();
  std::vector<OperationId> old_ids = std::move(obsolete);
  // The merged operation's parents are the survivors, so they and the obsolete heads are all
  // replaced by the one new head.
  old_ids.insert(old_ids.end(), new_op.parent_ids().begin(), new_op.parent_ids().end());
  auto updated = op_heads_store_->update_op_heads(old_ids, new_op.id());
  if (!updated) return std::unexpected(RepoLoaderError::op_heads_store(std::move(updated.error())));
  return new_op;
}

}  // namespace vz_lib::repo
