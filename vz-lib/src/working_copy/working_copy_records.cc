/*
 * Builds the error values for snapshot, checkout and reset, and turns them into text and cause
 * chains. Each static factory sets kind plus only the fields that kind reads; the three file-local
 * templates fill the field sets that SnapshotError and CheckoutError share. message() switches on
 * kind, and for kWorkingCopyState and kOther it falls through to the stored message_text. source()
 * returns the backend error's own cause for kBackend and the stored cause otherwise. ResetError
 * delegates to its backend error or to its state error.
 */
#include "vz_lib/working_copy_records.h"

#include <fmt/format.h>

#include "vz_lib/repo_path.h"

namespace vz_lib::local_working_copy {

namespace {

// Both error types reuse InvalidFsPathError's text, so an invalid path reads the same from
// snapshot, checkout and the path parser.
std::string invalid_path_message(const std::string& path, const std::string& component) {
  return repo_path::InvalidFsPathError{path, component}.message();
}

// The snapshot and checkout errors share these fields.
template <typename E>
E with_invalid_path(std::string path, std::string component) {
  // E must declare Kind::kInvalidRepoPath plus repo_path and component fields; every other field
  // keeps its default.
  E e;
  e.kind = E::Kind::kInvalidRepoPath;
  e.repo_path = std::move(path);
  e.component = std::move(component);
  return e;
}

template <typename E>
E with_backend(backend::BackendError error) {
  // Only backend is set; cause stays empty, which is why source() reads the cause from backend
  // instead.
  E e;
  e.kind = E::Kind::kBackend;
  e.backend = std::move(error);
  return e;
}

template <typename E>
E with_message(typename E::Kind kind, std::string message, ErrorPtr cause) {
  E e;
  e.kind = kind;
  e.message_text = std::move(message);
  e.cause = std::move(cause);
  return e;
}

}  // namespace

SnapshotError SnapshotError::invalid_repo_path(std::string path, std::string component) {
  return with_invalid_path<SnapshotError>(std::move(path), std::move(component));
}

SnapshotError SnapshotError::symlink_target_not_utf8(std::filesystem::path path) {
  SnapshotError e;
  e.kind = Kind::kSymlinkTargetNotUtf8;
  e.disk_path = std::move(path);
  return e;
}

SnapshotError SnapshotError::from_backend(backend::BackendError error) {
  return with_backend<SnapshotError>(std::move(error));
}

SnapshotError SnapshotError::git_ignore(std::filesystem::path path, ErrorPtr source) {
  SnapshotError e;
  e.kind = Kind::kGitIgnoreError;
  e.disk_path = std::move(path);
  e.cause = std::move(source);
  return e;
}

SnapshotError SnapshotError::working_copy_state(working_copy::WorkingCopyStateError error) {
  // The state error is taken apart, its text and cause moved over, so nothing of its own type is
  // kept.
  return with_message<SnapshotError>(Kind::kWorkingCopyState, std::move(error.message_text),
                                     std::move(error.cause_error));
}

SnapshotError SnapshotError::other(std::string message, ErrorPtr cause) {
  return with_message<SnapshotError>(Kind::kOther, std::move(message), std::move(cause));
}

std::string SnapshotError::message() const {
  // Kinds with structured fields build their text here; the two free-form kinds break out to the
  // shared return below.
  switch (kind) {
    case Kind::kInvalidRepoPath:
      return invalid_path_message(repo_path, component);
    case Kind::kSymlinkTargetNotUtf8:
      return fmt::format("Target of symlink {} is not valid UTF-8", disk_path.string());
    case Kind::kBackend:
      return backend->message();
    case Kind::kGitIgnoreError:
      return fmt::format("Failed to read ignore patterns from file {}", disk_path.string());
    case Kind::kWorkingCopyState:
    case Kind::kOther:
      break;
  }
  return message_text;
}

ErrorPtr SnapshotError::source() const {
  // For kBackend the chain continues from the backend error's cause, because that error's own text
  // is already this error's message.
  if (kind == Kind::kBackend) return backend->cause();
  return cause;
}

CheckoutError CheckoutError::invalid_repo_path(std::string path, std::string component) {
  return with_invalid_path<CheckoutError>(std::move(path), std::move(component));
}

// disk_path is the file that would be written; name is the neighbouring entry it was found to be
// the same file as.
CheckoutError CheckoutError::reserved_path(std::filesystem::path path, std::string name) {
  CheckoutError e;
  e.kind = Kind::kReservedPath;
  e.disk_path = std::move(path);
  e.reserved_name = std::move(name);
  return e;
}

CheckoutError CheckoutError::from_backend(backend::BackendError error) {
  return with_backend<CheckoutError>(std::move(error));
}

CheckoutError CheckoutError::working_copy_state(working_copy::WorkingCopyStateError error) {
  return with_message<CheckoutError>(Kind::kWorkingCopyState, std::move(error.message_text),
                                     std::move(error.cause_error));
}

CheckoutError CheckoutError::other(std::string message, ErrorPtr cause) {
  return with_message<CheckoutError>(Kind::kOther, std::move(message), std::move(cause));
}

std::string CheckoutError::message() const {
  switch (kind) {
    case Kind::kInvalidRepoPath:
      return invalid_path_message(repo_path, component);
    case Kind::kReservedPath:
      // Both names are shown so the user can see which two entries clash on disk.
      return fmt::format("Refusing to write to {}: it is the same file as {} beside it", disk_path.string(),
                         reserved_name);
    case Kind::kBackend:
      return backend->message();
    case Kind::kWorkingCopyState:
    case Kind::kOther:
      break;
  }
  return message_text;
}

ErrorPtr CheckoutError::source() const {
  // Same rule as SnapshotError::source: backend errors pass through their own cause.
  if (kind == Kind::kBackend) return backend->cause();
  return cause;
}

std::string ResetError::message() const {
  // Every kind except kBackend is read through state, so state must be set whenever kind is not
  // kBackend.
  if (kind == Kind::kBackend) return backend->message();
  return state->message();
}

ErrorPtr ResetError::source() const {
  if (kind == Kind::kBackend) return backend->cause();
  // The cause chain for non-backend kinds is the wrapped state error's chain, not the state error
  // itself.
  return state->source();
}

}  // namespace vz_lib::local_working_copy
