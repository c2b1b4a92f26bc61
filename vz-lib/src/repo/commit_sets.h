// The commit sets the rewriting code asks for, evaluated as revision sets
// against a repository and drained into vectors (newest first), so that the
// repository's index may grow again as soon as a set is read. Evaluation
// errors come back as store errors.
#pragma once

#include <utility>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/repo.h"
#include "vz_lib/revset_expression.h"

namespace vz_lib::repo::commit_sets {

using backend::ChangeId;
using backend::CommitId;
using Expression = revset::ResolvedRevsetExpression;

// The ids of the commits of `expression`.
backend::BackendResult<std::vector<CommitId>> ids(Expression::Ptr expression, const Repo& repo);

// The ancestors of `wanted` (included) that are not ancestors of `unwanted`,
// with their change ids.
backend::BackendResult<std::vector<std::pair<CommitId, ChangeId>>> walk(const Repo& repo, std::vector<CommitId> wanted,
                                                                        std::vector<CommitId> unwanted);

}  // namespace vz_lib::repo::commit_sets
