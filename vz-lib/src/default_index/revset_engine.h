// The evaluator of the engine form of revision sets over the commit index:
// every kind of ResolvedExpression becomes an InternalRevset (ancestor and
// range walks, unions, intersections, differences and filters stay lazy; the
// other kinds are read eagerly into descending lists), and predicate
// expressions become membership tests.
//
// The evaluator's own failures, all kOther:
//   "Commit ID {hex} not found in index (index or view might be corrupted)"
//   "The revset has more than the expected {count} revisions"
//   "The revset has fewer than the expected {count} revisions (got {n})"
//   "Lower bound of generation ({start}) is too large"
// Store failures are kBackend with the store's error.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "default_index/internal_revset.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::default_index {

using revset::Range;
using revset::ResolvedExpression;
using revset::ResolvedPredicateExpression;

template <typename T>
using EvalResult = std::expected<T, RevsetEvaluationError>;

// A generation range as 32-bit bounds: a start beyond 32 bits fails, an end
// beyond them is clamped.
EvalResult<Range<uint32_t>> to_u32_generation_range(const revset::GenerationRange& range);

// The state of one evaluation: the store commits are read through and the
// index every walk reads. The sets it returns use the same index and must
// be read only while it is unchanged.
class EvaluationContext {
 public:
  EvaluationContext(std::shared_ptr<const store::Store> store, const CompositeIndex& index)
      : store_(std::move(store)), index_(&index) {}

  EvalResult<InternalRevsetPtr> evaluate(const ResolvedExpression& expression) const;
  EvalResult<ToPredicateFnPtr> evaluate_predicate(const ResolvedPredicateExpression& expression) const;
  // The indexed positions of the ids, descending, without duplicates.
  EvalResult<std::vector<GlobalCommitPosition>> revset_for_commit_ids(std::span<const CommitId> ids) const;
  // The `count` candidates with the latest committer times (ties to the
  // higher position), descending by position.
  EvalResult<std::vector<GlobalCommitPosition>> take_latest_revset(const InternalRevset& candidates,
                                                                   uint64_t count) const;

 private:
  EvalResult<std::vector<GlobalCommitPosition>> collect(const ResolvedExpression& expression) const;
  // The heads minus the roots, as lists (heads that are roots dropped).
  EvalResult<std::pair<std::vector<GlobalCommitPosition>, std::vector<GlobalCommitPosition>>> roots_and_heads(
      const ResolvedExpression& roots, const ResolvedExpression& heads) const;
  EvalResult<InternalRevsetPtr> evaluate_dag_range(const ResolvedExpression& expression) const;
  EvalResult<InternalRevsetPtr> evaluate_reachable(const ResolvedExpression& expression) const;
  EvalResult<InternalRevsetPtr> evaluate_heads_range(const ResolvedExpression& expression) const;
  EvalResult<InternalRevsetPtr> evaluate_merge_point(const ResolvedExpression& expression) const;
  EvalResult<InternalRevsetPtr> evaluate_exactly(const ResolvedExpression& expression) const;
  // The members of `list` none of whose parents is in `set`.
  std::vector<GlobalCommitPosition> without_parent_in(const std::vector<GlobalCommitPosition>& list,
                                                      const DensePositionSet& set) const;

  std::shared_ptr<const store::Store> store_;
  const CompositeIndex* index_;
};

}  // namespace vz_lib::default_index
