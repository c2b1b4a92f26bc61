// The engine form of a revision set, which the commit index evaluates: an
// owned tree in which visibility is explicit (visible heads, the root and
// referenced commits spelled out as commit lists), per-commit tests as
// predicates; the evaluated set the index returns; the evaluation error;
// and the visibility resolution from a resolved expression.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/revset_expression.h"

namespace vz_lib::backend {
struct BackendError;
}

namespace vz_lib::revset {

struct ResolvedPredicateExpression;

struct ResolvedExpression {
  enum class Kind : uint8_t {
    kCommits,
    kAncestors,
    kRange,
    kDagRange,
    kReachable,
    kHeads,
    kHeadsRange,
    kRoots,
    kForks,
    kForkPoint,
    kMergePoint,
    kBisect,
    kExactly,
    kLatest,
    kCoalesce,
    kUnion,
    kFiltered,
    kIntersection,
    kDifference,
  };
  using Ptr = std::unique_ptr<ResolvedExpression>;

  Kind kind;
  // In field order: Ancestors (heads); Range, DagRange, HeadsRange (roots,
  // heads); Reachable (sources, domain); Heads, Roots, ForkPoint, Bisect,
  // Exactly, Latest, Filtered (candidates); Forks (domain_heads);
  // MergePoint (candidates, domain_heads); the binary ones (first, second).
  std::vector<Ptr> children;
  std::vector<CommitId> commit_ids;  // Commits
  GenerationRange generation{};      // Ancestors, Range; DagRange: root_distance
  ParentsRange parents_range{};      // Ancestors, Range, HeadsRange
  uint64_t count = 0;                // Exactly, Latest
  // Filtered: the predicate; HeadsRange: the filter, if any.
  std::unique_ptr<ResolvedPredicateExpression> predicate;

  static Ptr make(Kind kind, std::vector<Ptr> children = {});
  static Ptr commits(std::vector<CommitId> ids);

  // Commits([..]), Ancestors(heads, 0..1, 0..4294967295), Filtered(.., Filter(..)), ...
  std::string debug_string() const;
};

struct ResolvedPredicateExpression {
  enum class Kind : uint8_t { kFilter, kDivergent, kSet, kNotIn, kUnion, kIntersection };
  using Ptr = std::unique_ptr<ResolvedPredicateExpression>;

  Kind kind;
  std::optional<RevsetFilterPredicate> filter;  // Filter
  std::vector<CommitId> visible_heads;          // Divergent
  ResolvedExpression::Ptr set;                  // Set
  std::vector<Ptr> children;                    // NotIn (one), Union and Intersection (two)

  std::string debug_string() const;
};

// The failure of evaluating a revision set.
//   kBackend  "Unexpected error from commit backend", caused by the store's error
//   kOther    the wrapped error's own text and cause
struct RevsetEvaluationError {
  enum class Kind { kBackend, kOther };
  Kind kind;
  ErrorPtr error;

  static RevsetEvaluationError backend(const backend::BackendError& e);
  static RevsetEvaluationError other(ErrorPtr e) { return {Kind::kOther, std::move(e)}; }

  std::string message() const;
  ErrorPtr source() const;
  // Backend(..), Other(..)
  std::string debug_string() const;
};

// An evaluated set, newest commit first. It borrows the index it was
// evaluated on and must not outlive it.
class Revset {
 public:
  virtual ~Revset() = default;
  virtual std::string debug_string() const = 0;
  virtual std::expected<std::vector<CommitId>, RevsetEvaluationError> commit_ids() const = 0;
  virtual std::expected<std::vector<std::pair<CommitId, ChangeId>>, RevsetEvaluationError> commit_change_ids()
      const = 0;
  virtual bool is_empty() const = 0;
  // (lower bound, upper bound if known) of the number of commits.
  virtual std::pair<size_t, std::optional<size_t>> count_estimate() const = 0;
  virtual std::expected<bool, RevsetEvaluationError> contains(const CommitId& id) const = 0;
};

// What visibility means for one subtree.
struct VisibilityResolutionContext {
  std::span<const CommitId> referenced_commits;
  std::span<const CommitId> visible_heads;
  const CommitId* root_commit_id;
  bool visible_heads_normalized;

  // The engine form of a resolved node (CommitRef and AtOperation never
  // occur in resolved trees).
  ResolvedExpression::Ptr resolve(const ResolvedRevsetExpression& e) const;
  // Ancestors of the referenced commits followed by the visible heads.
  ResolvedExpression::Ptr resolve_all() const;
  ResolvedPredicateExpression::Ptr resolve_predicate(const ResolvedRevsetExpression& e) const;
};

}  // namespace vz_lib::revset
