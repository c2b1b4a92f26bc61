// The commit sets the rewriting code needs, computed over the default commit
// index's positions (newest first) and drained into vectors, so that the
// index can grow again as soon as a set is computed.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/index.h"

namespace vz_lib::default_index {
class CompositeIndex;
}

namespace vz_lib::repo::index_sets {

using backend::ChangeId;
using backend::CommitId;

// The default index behind `index`, or Other "Commit sets need the default
// index" for another implementation.
backend::BackendResult<const default_index::CompositeIndex*> default_index_of(const index::Index& index);

// The ancestors of `wanted` (included) that are not ancestors of `unwanted`,
// with their change ids, newest first. Every id must be indexed.
std::vector<std::pair<CommitId, ChangeId>> range(const default_index::CompositeIndex& index,
                                                 std::span<const CommitId> wanted,
                                                 std::span<const CommitId> unwanted);

// The descendants of `roots` (included) among the ancestors of `heads` and
// of `roots`, newest first.
std::vector<CommitId> descendants(const default_index::CompositeIndex& index, std::span<const CommitId> roots,
                                  std::span<const CommitId> heads);

// The members of `candidates` that are ancestors of `heads` (included),
// newest first.
std::vector<CommitId> ancestors_among(const default_index::CompositeIndex& index,
                                      std::span<const CommitId> candidates, std::span<const CommitId> heads);

}  // namespace vz_lib::repo::index_sets
