/*
 * Builds and describes repository errors. Each RepoLoaderError factory type-erases its cause
 * through to_error_ptr and tags it with a Kind, which message() and source() branch on.
 * EditCommitError formats itself by kind and can be turned into a backend error.
 */
#include <fmt/format.h>

#include "vz_lib/error_value.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/repo.h"

namespace vz_lib::repo {

RepoLoaderError RepoLoaderError::backend(backend::BackendError error) {
  return {to_error_ptr(std::move(error)), Kind::kBackend};
}
RepoLoaderError RepoLoaderError::index(index::IndexError error) {
  return {to_error_ptr(std::move(error)), Kind::kIndex};
}
RepoLoaderError RepoLoaderError::index_store(index::IndexStoreError error) {
  return {to_error_ptr(std::move(error)), Kind::kIndexStore};
}
RepoLoaderError RepoLoaderError::op_heads_store(op_heads_store::OpHeadsStoreError error) {
  return {to_error_ptr(std::move(error)), Kind::kOpHeadsStore};
}
RepoLoaderError RepoLoaderError::op_store(op_store::OpStoreError error) {
  return {to_error_ptr(std::move(error)), Kind::kOpStore};
}
RepoLoaderError RepoLoaderError::transaction_commit(ErrorPtr error) {
  return {std::move(error), Kind::kTransactionCommit};
}

std::string RepoLoaderError::message() const {
  // A failed commit has a fixed message and reports the wrapped error itself as its source. Other
  // kinds show the wrapped error's message and pass on that error's own source. A null error gives
  // an empty message and no source.
  if (kind == Kind::kTransactionCommit) return "Failed to commit new operation";
  return error ? error->message() : std::string();
}

ErrorPtr RepoLoaderError::source() const {
  if (kind == Kind::kTransactionCommit) return error;
  return error ? error->source() : nullptr;
}

std::string EditCommitError::debug_string() const {
  switch (kind) {
    case Kind::kWorkingCopyCommitNotFound:
      return fmt::format("WorkingCopyCommitNotFound({})", backend->debug_string());
    case Kind::kRewriteRootCommit:
      return "RewriteRootCommit(RewriteRootCommit)";
    case Kind::kBackendError:
      return fmt::format("BackendError({})", backend->debug_string());
    case Kind::kIndexError:
      break;
  }
  // kIndexError breaks out of the switch and lands here, where only the index field is read.
  return fmt::format("IndexError({})", index->debug_string());
}

// Consumes the error. A backend error is moved out as it is, an index error is wrapped as an
// other-kind backend error, and the remaining kinds become other errors that carry their debug
// text.
backend::BackendError EditCommitError::into_backend_error() && {
  if (kind == Kind::kBackendError) return std::move(*backend);
  if (kind == Kind::kIndexError) return backend::BackendError::other(to_error_ptr(std::move(*index)));
  return backend::BackendError::other(debug_string());
}

}  // namespace vz_lib::repo
