// Per-commit tests of the filter kinds, and the file test's question of
// whether a commit changes anything under a matcher compared with the merge
// of its parents.
#pragma once

#include <memory>

#include "default_index/internal_revset.h"
#include "vz_lib/backend.h"
#include "vz_lib/revset_expression.h"

namespace vz_lib::commit {
class Commit;
}
namespace vz_lib::matchers {
class Matcher;
}
namespace vz_lib::store {
class Store;
}

namespace vz_lib::default_index {

// The test of one filter; matchers are compiled once, here. A file set whose
// matcher cannot be built fails with its text.
std::expected<ToPredicateFnPtr, RevsetEvaluationError> build_predicate_fn(
    std::shared_ptr<const store::Store> store, const revset::RevsetFilterPredicate& predicate);

// Whether the commit differs from the merge of its parents under `matcher`
// (a cleanly merging conflict among the parents counts as its merge).
backend::BackendResult<bool> has_diff_from_parent(const std::shared_ptr<const store::Store>& store,
                                                  const CompositeIndex& index, const commit::Commit& commit,
                                                  const matchers::Matcher& matcher);

// The subject of a description: up to the first line feed, without it and
// without one carriage return right before it.
std::string_view subject_of(std::string_view description);

}  // namespace vz_lib::default_index
