// Git objects hashed and written by this process as loose object files, for
// repositories served through the git program, so that a write costs a
// digest and a file rather than a child process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "git/git_repo.h"

namespace vz_lib::git_backend {

// The object id of `data` as an object of `type`: the digest of the kind
// over "<type> <size>\0" and the data, as raw bytes. Fails only when the
// digest library does, with "cannot hash an object: {why}" (no digest
// context, the digest does not start, does not take the bytes or does not
// finish).
RepoResult<std::string> object_id(HashKind kind, ObjectType type, std::string_view data);

// Stores `data` under `objects_dir` (the repository's "objects" directory) as
// the loose object file "<2 hex>/<rest of the hex>", compressed, written
// under a temporary name and renamed into place read-only. An object already
// present as a loose file is not rewritten; its file time is renewed, so
// that garbage collection sees it as recent. Returns the id.
RepoResult<std::string> write_loose_object(const std::filesystem::path& objects_dir, HashKind kind,
                                           ObjectType type, std::string_view data);

}  // namespace vz_lib::git_backend
