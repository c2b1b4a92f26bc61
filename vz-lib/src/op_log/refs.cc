/*
 * Merges ref targets three ways, using the commit index to drop conflict terms that a descendant
 * already supersedes. merge_ref_targets first tries the trivial rule on whole targets, then
 * flattens the three into one merge of terms, simplifies it and tries a trivial resolution.
 * Failing that, it keeps asking find_pair_to_remove for an add and a remove to cancel until no
 * pair is left. merge_remote_refs merges targets this way and merges states with the plain trivial
 * rule; any index query error stops the merge and is returned.
 */
#include "vz_lib/refs.h"

#include <vector>

#include "vz_lib/iter_util.h"

namespace vz_lib::refs {
namespace {

using op_store::RefTarget;
using Term = RefTarget::Term;

// The trivial three-way rule with a same change taken once, or none.
template <typename T>
const T* trivial_merge(const T& left, const T& base, const T& right) {
  // Returns a pointer to one of the arguments, never a copy; null means both sides changed in
  // different ways, e.g. left B, base A, right C.
  if (left == right) return &left;
  if (left == base) return &right;
  if (right == base) return &left;
  return nullptr;
}

// Takes the term at `pos` out by moving the last term into its place.
void swap_remove(std::vector<Term>& terms, size_t pos) {
  // Moving the last term in keeps removal constant-time but reorders the vector; a term already
  // last is just popped.
  if (pos + 1 != terms.size()) terms[pos] = std::move(terms.back());
  terms.pop_back();
}

}  // namespace

// Scans add pairs in index order. An add that equals another, or is an ancestor of it, is the
// candidate to drop, and it is paired with a remove term that is absent or an ancestor of that
// add. The result is (remove index, add index), or nullopt when no pair qualifies.
index::IndexResult<std::optional<std::pair<size_t, size_t>>> find_pair_to_remove(const index::Index& index,
                                                                               const merge::Merge<Term>& merge) {
  const auto adds = merge.adds();
  const auto removes = merge.removes();
  for (size_t i = 0; i < adds.size(); ++i) {
    for (size_t j = i + 1; j < adds.size(); ++j) {
      // Absent adds are never paired.
      if (!adds[i] || !adds[j]) continue;
      std::optional<size_t> candidate;
      if (*adds[i] == *adds[j]) {
        candidate = i;
      } else {
        auto i_first = index.is_ancestor(*adds[i], *adds[j]);
        if (!i_first) return std::unexpected(std::move(i_first.error()));
        if (*i_first) {
          candidate = i;
        } else {
          auto j_first = index.is_ancestor(*adds[j], *adds[i]);
          if (!j_first) return std::unexpected(std::move(j_first.error()));
          if (*j_first) candidate = j;
        }
      }
      if (!candidate) continue;
      const op_store::CommitId& add = *adds[*candidate];
      auto remove = iter_util::fallible_position(removes, [&](const Term& term) -> index::IndexResult<bool> {
        if (!term) return true;  // an absent term is an ancestor of every commit
        return index.is_ancestor(*term, add);
      });
      if (!remove) return std::unexpected(std::move(remove.error()));
      if (*remove) return std::pair{**remove, *candidate};
    }
  }
  return std::nullopt;
}

index::IndexResult<RefTarget> merge_ref_targets(const index::Index& index, const RefTarget& left,
                                                const RefTarget& base, const RefTarget& right) {
  if (const RefTarget* agreed = trivial_merge(left, base, right)) return *agreed;
  auto merge = merge::flatten_nested(
      merge::Merge<merge::Merge<Term>>::from_vec({left.as_merge(), base.as_merge(), right.as_merge()}));
  merge = merge.simplify();
  if (const Term* resolved = merge.resolve_trivial(merge::SameChange::kAccept)) {
    return RefTarget::from_merge(merge::Merge<Term>::resolved(*resolved));
  }
  // Each pass cancels one add and one remove and restarts the scan from add 0, so the loop runs at
  // most once per remove term.
  for (;;) {
    auto pair = find_pair_to_remove(index, merge);
    if (!pair) return std::unexpected(std::move(pair.error()));
    if (!*pair) break;
    const auto [remove, add] = **pair;
    std::vector<Term> terms = std::move(merge).into_vec();
    // Terms alternate add, remove, add, so add k sits at 2k and remove k at 2k+1. The add goes
    // first because its swap moves the last term, an add, into an even slot and leaves a remove
    // last. The second swap then moves a remove into an odd slot, and the alternation holds. For
    // B, A, C with pair (0,0) this gives C, A and then C.
    swap_remove(terms, 2 * add);
    swap_remove(terms, 2 * remove + 1);
    merge = merge::Merge<Term>::from_vec(std::move(terms));
  }
  return RefTarget::from_merge(std::move(merge));
}

index::IndexResult<op_store::RemoteRef> merge_remote_refs(const index::Index& index, const op_store::RemoteRef& left,
                                                          const op_store::RemoteRef& base,
                                                          const op_store::RemoteRef& right) {
  auto target = merge_ref_targets(index, left.target, base.target, right.target);
  if (!target) return std::unexpected(std::move(target.error()));
  const op_store::RemoteRefState* state = trivial_merge(left.state, base.state, right.state);
  // The state merges by its own rule, apart from the target; when no side wins, base's state is
  // kept.
  return op_store::RemoteRef{std::move(*target), state ? *state : base.state};
}

}  // namespace vz_lib::refs
