// The engine form of a revision set, which the commit index evaluates: an
// owned tree in which visibility is explicit (visible heads, the root and
// referenced commits spelled out as commit lists), per-commit tests as
// predicates; the evaluated set the index returns; the evaluation error;
// and the visibility resolution from a resolved expression.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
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

  // A node's operands, at most two, kept in the node itself: a tree is made
  // with one allocation per node.
  class Operands {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Ptr& operator[](size_t i) { return items_[i]; }
    const Ptr& operator[](size_t i) const { return items_[i]; }
    Ptr* begin() { return items_.data(); }
    Ptr* end() { return items_.data() + size_; }
    const Ptr* begin() const { return items_.data(); }
    const Ptr* end() const { return items_.data() + size_; }
    void push_back(Ptr operand);

   private:
    // Stops the process: a third operand.
    [[noreturn]] static void overflow();

    std::array<Ptr, 2> items_;
    uint8_t size_ = 0;
  };

  Kind kind;
  // In field order: Ancestors (heads); Range, DagRange, HeadsRange (roots,
  // heads); Reachable (sources, domain); Heads, Roots, ForkPoint, Bisect,
  // Exactly, Latest, Filtered (candidates); Forks (domain_heads);
  // MergePoint (candidates, domain_heads); the binary ones (first, second).
  Operands children;
  std::vector<CommitId> commit_ids;  // Commits
  GenerationRange generation{};      // Ancestors, Range; DagRange: root_distance
  ParentsRange parents_range{};      // Ancestors, Range, HeadsRange
  uint64_t count = 0;                // Exactly, Latest
  // Filtered: the predicate; HeadsRange: the filter, if any.
  std::unique_ptr<ResolvedPredicateExpression> predicate;

  static Ptr make(Kind kind);
  // Stops the process for more than two children.
  static Ptr make(Kind kind, std::vector<Ptr> children);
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

// Defined once ResolvedPredicateExpression, which a node owns, is complete.
inline void ResolvedExpression::Operands::push_back(Ptr operand) {
  if (size_ == items_.size()) overflow();
  items_[size_++] = std::move(operand);
}

// The failure of evaluating a revision set.
//   kBackend  "Unexpected error from commit backend", caused by the store's error
//   kOther    the wrapped error's own text and cause
struct RevsetEvaluationError {
  enum class Kind { kBackend, kOther };
  Kind kind;
  ErrorPtr error;

  static RevsetEvaluationError backend(const backend::BackendError& e);
  static RevsetEvaluationError other(ErrorPtr e) { return {Kind::kOther, std::move(e)}; }

  // As a store error: kBackend's carried error unchanged, kOther's error
  // wrapped as BackendError::other.
  backend::BackendError to_backend_error() const;

  std::string message() const;
  ErrorPtr source() const;
  // Backend(..), Other(..)
  std::string debug_string() const;
};

// A pull stream over an evaluated set, newest first. An error item does
// not end the stream: the next call goes on with the item after it.
template <typename T>
class RevsetStream {
 public:
  virtual ~RevsetStream() = default;
  // The next item, or nothing at the end.
  virtual std::optional<std::expected<T, RevsetEvaluationError>> next() = 0;
};

// How a member of a set reaches the target of one of its edges:
//   kMissing   the target is outside the set and no member is among its ancestors
//   kDirect    the target is a parent and a member
//   kIndirect  the target is a member reached through commits outside the set
enum class GraphEdgeKind : uint8_t { kMissing = 0, kDirect = 1, kIndirect = 2 };

template <typename T>
struct GraphEdge {
  T target;
  GraphEdgeKind kind;
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

using GraphNode = std::pair<CommitId, std::vector<GraphEdge<CommitId>>>;

// A membership test by commit id, for queries in any order. It must not be
// called again from inside a call.
using ContainingFn = std::function<std::expected<bool, RevsetEvaluationError>(const CommitId&)>;

// An evaluated set, newest commit first. It holds its index and may be read
// any number of times, each read independent of the others. A set evaluated
// over an index that changes afterwards must not be read again.
class Revset {
 public:
  virtual ~Revset() = default;
  // The structural debug form on one line, and in its alternate form with
  // one field per line.
  virtual std::string debug_string() const = 0;
  virtual std::string debug_string_multi_line() const = 0;
  virtual std::unique_ptr<RevsetStream<CommitId>> stream() const = 0;
  virtual std::unique_ptr<RevsetStream<std::pair<CommitId, ChangeId>>> commit_change_ids() const = 0;
  // Each member with its edges to the nearest members among its ancestors.
  virtual std::unique_ptr<RevsetStream<GraphNode>> stream_graph() const = 0;
  virtual std::expected<bool, RevsetEvaluationError> is_empty() const = 0;
  // (lower bound, upper bound if known) of the number of commits; exact,
  // at the cost of reading the whole set.
  virtual std::expected<std::pair<size_t, std::optional<size_t>>, RevsetEvaluationError> count_estimate()
      const = 0;
  // A commit id the index does not know is not a member.
  virtual ContainingFn containing_fn() const = 0;

  // The whole of stream() and of commit_change_ids(); the first error wins.
  std::expected<std::vector<CommitId>, RevsetEvaluationError> collect_commit_ids() const {
    return collect(*stream());
  }
  std::expected<std::vector<std::pair<CommitId, ChangeId>>, RevsetEvaluationError> collect_commit_change_ids()
      const {
    return collect(*commit_change_ids());
  }

 private:
  template <typename T>
  static std::expected<std::vector<T>, RevsetEvaluationError> collect(RevsetStream<T>& items) {
    std::vector<T> out;
    while (auto item = items.next()) {
      if (!*item) return std::unexpected(std::move(item->error()));
      out.push_back(std::move(**item));
    }
    return out;
  }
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
