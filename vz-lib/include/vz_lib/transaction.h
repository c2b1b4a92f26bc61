// A change to a repository: a mutable repository over the repository it
// started from, the operations the new operation will have as parents and
// its metadata. Written as a new operation (view, record, index) and
// optionally published as the head; dropped, it records nothing.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/op_store.h"
#include "vz_lib/operation.h"
#include "vz_lib/repo.h"

namespace vz_lib::transaction {

// The failure of committing a transaction; its text is the wrapped error's.
struct TransactionCommitError {
  enum class Kind { kIndex, kIndexStore, kOpHeadsStore, kOpStore };
  Kind kind = Kind::kOpStore;
  ErrorPtr error;

  std::string message() const { return error ? error->message() : std::string(); }
  ErrorPtr source() const { return error ? error->source() : nullptr; }
};

class Transaction {
 public:
  // Started by ReadonlyRepo::start_transaction: the operation time (the
  // fixed one when the settings give it) as start and end, the settings'
  // host and user, the repository's operation as the only parent.
  explicit Transaction(std::shared_ptr<const repo::ReadonlyRepo> base);

  const repo::ReadonlyRepo& base_repo() const { return mut_repo_->base_repo(); }
  repo::MutableRepo& repo_mut() { return *mut_repo_; }
  const repo::MutableRepo& repo() const { return *mut_repo_; }
  const std::vector<operation::Operation>& parent_ops() const { return parent_ops_; }
  const op_store::OperationMetadata& metadata() const { return metadata_; }
  void set_workspace_name(ref_name::WorkspaceNameBuf name) { metadata_.workspace_name = std::move(name); }
  void set_is_snapshot(bool is_snapshot) { metadata_.is_snapshot = is_snapshot; }

  // Merges the change from `base_op` to `other_op` into this transaction;
  // `other_op` becomes a parent of the new operation.
  repo::RepoLoaderResult<void> merge_operation(const operation::Operation& base_op,
                                               const operation::Operation& other_op);

  // Writes the view, the operation record and the index; the new
  // operation is not made a head. Every rewrite must have been rebased.
  std::expected<std::shared_ptr<const repo::ReadonlyRepo>, TransactionCommitError> write(std::string description) &&;
  // write, then the new operation replaces its parents as heads.
  std::expected<std::shared_ptr<const repo::ReadonlyRepo>, TransactionCommitError> commit(std::string description) &&;

 private:
  std::unique_ptr<repo::MutableRepo> mut_repo_;
  std::vector<operation::Operation> parent_ops_;
  op_store::OperationMetadata metadata_;
  std::optional<backend::Timestamp> end_time_override_;
};

}  // namespace vz_lib::transaction
