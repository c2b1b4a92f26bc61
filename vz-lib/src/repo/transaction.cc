/*
 * Wraps a mutable copy of a read-only repository and records the operations the new operation will
 * descend from, along with its metadata. The constructor takes the base repo's operation as the
 * first parent. merge_operation loads two more repo states, merges them in, and adds the other
 * operation as a parent. write consumes the mutable repo and stores the view, then the operation
 * record, then the index, and returns a new read-only repo. commit does the same and then moves
 * the operation heads from the recorded parents to the new operation. Both are rvalue-qualified,
 * so either one uses up the transaction.
 */
#include "vz_lib/transaction.h"

#include "util/invariant.h"
#include "vz_lib/error_value.h"

namespace vz_lib::transaction {

namespace {

TransactionCommitError commit_error(TransactionCommitError::Kind kind, ErrorPtr error) {
  return {kind, std::move(error)};
}

}  // namespace

Transaction::Transaction(std::shared_ptr<const repo::ReadonlyRepo> base) {
  const settings::UserSettings& settings = base->settings();
  parent_ops_.push_back(base->operation());
  // A fixed operation timestamp from settings replaces the clock for the start time here and for
  // the end time in write, so neither recorded time then depends on when the transaction ran.
  end_time_override_ = settings.operation_timestamp();
  const backend::Timestamp now = end_time_override_ ? *end_time_override_ : backend::Timestamp::now();
  metadata_.start_time = now;
  metadata_.end_time = now;
  metadata_.hostname = settings.operation_hostname();
  metadata_.username = settings.operation_username();
  // The index modification and the view are both read from base before base is moved into the
  // mutable repo on the next line.
  auto index = base->readonly_index().start_modification();
  view::View view = base->view();
  mut_repo_ = std::make_unique<repo::MutableRepo>(std::move(base), std::move(index), std::move(view));
}

repo::RepoLoaderResult<void> Transaction::merge_operation(const operation::Operation& base_op,
                                                          const operation::Operation& other_op) {
  const repo::RepoLoader& loader = mut_repo_->base_repo().loader();
  // Both states are loaded before anything changes; if either load fails, its error is returned
  // and parent_ops_ stays as it was.
  auto base_repo = loader.load_at(base_op);
  if (!base_repo) return std::unexpected(std::move(base_repo.error()));
  auto other_repo = loader.load_at(other_op);
  if (!other_repo) return std::unexpected(std::move(other_repo.error()));
  // Parents keep their order: the base operation first, then each merged operation in the order of
  // the merge_operation calls.
  parent_ops_.push_back(other_op);
  return mut_repo_->merge(**base_repo, **other_repo);
}

std::expected<std::shared_ptr<const repo::ReadonlyRepo>, TransactionCommitError> Transaction::write(
    std::string description) && {
  using Kind = TransactionCommitError::Kind;
  // Rewrites still recorded in the parent mapping must be rebased before writing; any left over is
  // treated as a broken invariant.
  if (!mut_repo_->parent_mapping().empty()) invariant_failed("a transaction is written with unrebased rewrites");
  // The base pointer is copied out before consume moves the mutable repo's contents away, because
  // the op store and loader are still needed afterwards.
  const std::shared_ptr<const repo::ReadonlyRepo> base = mut_repo_->base_repo_ptr();
  auto consumed = std::move(*mut_repo_).consume();
  if (!consumed) return std::unexpected(commit_error(Kind::kIndex, to_error_ptr(std::move(consumed.error()))));
  if (!consumed->view.heads_normalized()) invariant_failed("a view is written with heads not normalised");
  const auto& op_store = base->op_store();
  // The view is stored first because the operation record below refers to it by the returned view
  // id.
  auto view_id = op_store->write_view(consumed->view.store_view());
  if (!view_id) return std::unexpected(commit_error(Kind::kOpStore, to_error_ptr(std::move(view_id.error()))));
  metadata_.description = std::move(description);
  // The end time is read again here, so without an override it marks when writing began rather
  // than when the transaction was created.
  metadata_.end_time = end_time_override_ ? *end_time_override_ : backend::Timestamp::now();
  op_store::Operation record;
  record.view_id = std::move(*view_id);
  for (const operation::Operation& parent : parent_ops_) record.parents.push_back(parent.id());
  record.metadata = std::move(metadata_);
  record.commit_predecessors = std::move(consumed->commit_predecessors);
  auto op_id = op_store->write_operation(record);
  if (!op_id) return std::unexpected(commit_error(Kind::kOpStore, to_error_ptr(std::move(op_id.error()))));
  operation::Operation op(op_store, std::move(*op_id), std::move(record));
  // The index is written after the operation exists, because write_index takes the finished
  // operation.
  auto index = base->loader().index_store()->write_index(std::move(consumed->index), op);
  if (!index) return std::unexpected(commit_error(Kind::kIndexStore, to_error_ptr(std::move(index.error()))));
  // mut_repo_ is released only on success; each earlier error return leaves it in its moved-from
  // state.
  mut_repo_.reset();
  return std::make_shared<const repo::ReadonlyRepo>(base->loader(), std::move(op), std::move(consumed->view),
                                                    std::move(*index));
}

std::expected<std::shared_ptr<const repo::ReadonlyRepo>, TransactionCommitError> Transaction::commit(
    std::string description) && {
  // The parent ids are gathered before write; these are the heads that update_op_heads replaces
  // with the new operation.
  std::vector<op_store::OperationId> old_ids;
  for (const operation::Operation& parent : parent_ops_) old_ids.push_back(parent.id());
  auto repo = std::move(*this).write(std::move(description));
  if (!repo) return repo;
  const auto& heads = (*repo)->loader().op_heads_store();
  // If this update fails, the view, the operation and the index have already been written, but the
  // caller gets only the kOpHeadsStore error.
  auto updated = heads->update_op_heads(old_ids, (*repo)->operation().id());
  if (!updated) {
    return std::unexpected(
        commit_error(TransactionCommitError::Kind::kOpHeadsStore, to_error_ptr(std::move(updated.error()))));
  }
  return repo;
}

}  // namespace vz_lib::transaction
