// Engine commits to and from git commits: the reading of one git commit
// object (change id, conflict labels and trees from extra headers, the
// signature), the extra-metadata record kept beside it, and the conversion
// of authors and committers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "git/object_format.h"
#include "vz_lib/backend.h"

namespace vz_lib::git_backend {

// The change id of a commit without one: the last 16 bytes of the commit id,
// in reverse order, each byte's bits reversed.
backend::ChangeId change_id_from_commit_id(const backend::CommitId& id);

// The commit stored under `id` (raw object bytes), with parents as git has
// them (none when `shallow`), no predecessors and no root parent. Failures
// are ReadObject of the commit: a malformed object, author or committer, a
// bad "vz:trees" header ("Invalid vz:trees header"), or "vz:conflict-labels"
// that are not UTF-8 or not an odd number of labels.
backend::BackendResult<backend::Commit> commit_from_git_without_root_parent(const backend::CommitId& id,
                                                                            std::string_view raw, bool shallow);

// Applies a stored record to a converted commit: its change id when not
// empty, its root tree terms when the commit's tree is resolved and the
// record uses the tree conflict format, its predecessors appended. Fails
// with a text when the record does not decode or holds an even number of
// tree ids.
std::expected<void, std::string> deserialize_extras(backend::Commit& commit, std::string_view bytes);
// Predecessors (field 2), the change id when not empty (field 4), and
// uses_tree_conflict_format = true (field 10).
std::string serialize_extras(const backend::Commit& commit);

// "VZ_EMPTY_STRING" stands for an empty name or e-mail; other bytes are
// decoded lossily. Seconds become milliseconds, the offset rounds down to
// whole minutes.
backend::Signature signature_from_git(const git_format::GitSignature& signature);
// Milliseconds round down to whole seconds; minutes become seconds.
git_format::GitSignature signature_to_git(const backend::Signature& signature);

inline constexpr std::string_view kEmptyStringPlaceholder = "VZ_EMPTY_STRING";

}  // namespace vz_lib::git_backend
