// The native store's commit and tree records decoded from the bytes of their
// files: what the store's reads do after reading a file, as pure functions.
#pragma once

#include <string_view>

#include "vz_lib/backend.h"

namespace vz_lib::simple_backend {

// A commit record stored under `id`; a record that does not decode, or
// decodes to something no commit can be, is the store's read error.
backend::BackendResult<backend::Commit> decode_commit_record(std::string_view bytes, const backend::CommitId& id);

// The same for a tree record.
backend::BackendResult<backend::Tree> decode_tree_record(std::string_view bytes, const backend::TreeId& id);

}  // namespace vz_lib::simple_backend
