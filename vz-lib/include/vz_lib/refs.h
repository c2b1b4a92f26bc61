// Three-way merges of ref targets and remote refs, used when divergent
// operations are reconciled: the current value is left, the value in the
// common base view is base, the incoming value is right. A conflict that
// remains after simplification is reduced by commit ancestry, asked of the
// index one query at a time; the ids asked about must be indexed.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

#include "vz_lib/index.h"
#include "vz_lib/op_store.h"

namespace vz_lib::refs {

// A copy of the agreeing side when two of the three targets are equal;
// otherwise left, base negated and right as one merge, simplified, resolved
// trivially (a same change taken once), and else reduced by ancestry. Fails
// only with the error of an ancestry query.
index::IndexResult<op_store::RefTarget> merge_ref_targets(const index::Index& index, const op_store::RefTarget& left,
                                                          const op_store::RefTarget& base,
                                                          const op_store::RefTarget& right);

// The targets merged as above and the tracking states by the same three-way
// rule (base's state when all three differ), independently of each other.
index::IndexResult<op_store::RemoteRef> merge_remote_refs(const index::Index& index, const op_store::RemoteRef& left,
                                                          const op_store::RemoteRef& base,
                                                          const op_store::RemoteRef& right);

// A pair (remove number, add number) that can leave a conflicted merge: for
// adds i < j in order, both present, the ancestor of the two (add i when
// equal) is the candidate; the first remove that is absent or an ancestor of
// the candidate pairs with it. None when no pair qualifies.
index::IndexResult<std::optional<std::pair<size_t, size_t>>> find_pair_to_remove(
    const index::Index& index, const merge::Merge<op_store::RefTarget::Term>& merge);

}  // namespace vz_lib::refs
