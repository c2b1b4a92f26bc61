// How the git object store reports failures: lookups mapped onto store
// errors, library failures wrapped, table failures as GitBackendError.
#pragma once

#include "git/git_repo.h"
#include "vz_lib/backend.h"
#include "vz_lib/git_backend.h"

namespace vz_lib::git_backend {

// ObjectNotFound for a missing object, ReadObject for any other failure.
template <typename Tag>
backend::BackendError map_not_found_err(const RepoError& error, const object_id::Id<Tag>& id) {
  auto source = make_error(error.message);
  return error.not_found ? backend::BackendError::object_not_found(id, std::move(source))
                         : backend::BackendError::read_object(id, std::move(source));
}

// ReadObject: found, but of the wrong kind or not decodable.
template <typename Tag>
backend::BackendError to_read_object_err(ErrorPtr error, const object_id::Id<Tag>& id) {
  return backend::BackendError::read_object(id, std::move(error));
}

// Other, wrapping the library's error.
backend::BackendError repo_other(const RepoError& error);

// Other, wrapping a GitBackendError of `kind` caused by the table error.
backend::BackendError metadata_error(GitBackendError::Kind kind, table_store::TableStoreError error);

}  // namespace vz_lib::git_backend
