// Walks over the operation log, newest first: all ancestors of some heads,
// the ancestors of heads that are not ancestors of roots, and the closest
// common ancestors of divergent operations; and the errors of resolving an
// operation expression.
//
// The walks are pull iterators that read parents only as items are asked
// for and may be dropped after any item. A failed parent read comes out as
// an error item; a cycle (only a damaged store can hold one) ends the walk
// with the error item kOther "graph has cycle".
#pragma once

#include <compare>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vz_lib/dag_walk_async.h"
#include "vz_lib/op_heads_store.h"
#include "vz_lib/operation.h"

namespace vz_lib::repo {
class ReadonlyRepo;
}

namespace vz_lib::op_walk {

using operation::Operation;
using op_store::OperationId;
using op_store::OpStoreError;
using op_store::OpStoreResult;

// An operation ordered by when it ended: end-time milliseconds, then the
// time-zone offset, then the id. The walks expand the greatest first.
class OperationByEndTime {
 public:
  explicit OperationByEndTime(Operation op) : op_(std::move(op)) {}
  const Operation& get() const { return op_; }
  Operation into_operation() && { return std::move(op_); }

  friend bool operator==(const OperationByEndTime& a, const OperationByEndTime& b) { return a.op_ == b.op_; }
  friend std::strong_ordering operator<=>(const OperationByEndTime& a, const OperationByEndTime& b);

 private:
  Operation op_;
};

// The functions the generic walks run on operations.
struct OperationIdOf {
  OperationId operator()(const OperationByEndTime& node) const { return node.get().id(); }
};
// The parent step: the node's parents, each wrapped, or one failure item.
struct ParentsOf {
  std::vector<OpStoreResult<OperationByEndTime>> operator()(const OperationByEndTime& node) const;
};
// The cycle step's handler: "graph has cycle".
struct CycleFound {
  OpStoreError operator()(const OperationByEndTime& node) const;
};

// The items of a walk: the leading items computed when the walk was made,
// then those of the lazy reverse-topological walk.
class OperationWalk {
 public:
  using Lazy = dag_walk_async::TopoOrderReverseLazy<OperationByEndTime, OperationId, OpStoreError, OperationIdOf,
                                                    ParentsOf, CycleFound>;

  OperationWalk(std::deque<OpStoreResult<Operation>> leading, Lazy lazy)
      : leading_(std::move(leading)), lazy_(std::move(lazy)) {}
  // The next operation or error, or none at the end.
  std::optional<OpStoreResult<Operation>> next();

 private:
  std::deque<OpStoreResult<Operation>> leading_;
  Lazy lazy_;
};

// The heads and all their ancestors, each once, every operation before its
// parents. No heads: nothing.
OperationWalk walk_ancestors(std::span<const Operation> heads);

// The heads and their ancestors that are neither roots nor ancestors of
// roots, each once, every operation before its parents. One chunk of the
// graph is ordered when the walk is made (so that the roots' ancestors are
// known); the rest is lazy. A failure of that first part is the only item.
OperationWalk walk_ancestors_range(std::span<const Operation> heads, std::span<const Operation> roots);

// The operations that are ancestors of (or equal to) an operation of `ops`
// and of `other`, and not ancestors of another such operation; newest first.
OpStoreResult<std::vector<Operation>> closest_common_ancestors(std::span<const Operation> ops, const Operation& other);

// An operation expression that did not resolve to exactly one operation.
//   kMultipleOperations  "The \"{expr}\" expression resolved to more than one operation"
//   kEmptyOperations     "The \"{expr}\" expression resolved to no operations"
//   kInvalidIdPrefix     "Operation ID \"{text}\" is not a valid hexadecimal prefix"
//   kNoSuchOperation     "No operation ID matching \"{text}\""
//   kAmbiguousIdPrefix   "Operation ID prefix \"{text}\" is ambiguous"
struct OpsetResolutionError {
  enum class Kind { kMultipleOperations, kEmptyOperations, kInvalidIdPrefix, kNoSuchOperation, kAmbiguousIdPrefix };

  Kind kind;
  std::string text;                     // the expression or the id prefix
  std::vector<OperationId> candidates;  // kMultipleOperations

  std::string message() const;
  ErrorPtr source() const { return nullptr; }
};

// The failure of evaluating an operation expression: the wrapped error's
// own text and cause.
struct OpsetEvaluationError {
  std::variant<OpsetResolutionError, op_heads_store::OpHeadsStoreError, OpStoreError> error;

  std::string message() const;
  ErrorPtr source() const;
  // OpsetResolution(..), OpHeadsStore(..), OpStore(..); `pretty` puts the
  // wrapped error on its own indented line.
  std::string debug_string(bool pretty = false) const;
};

// The one operation an operation expression names: "@" (the repository's
// own operation) or a hexadecimal operation-id prefix, then any run of "-"
// (to the parent) and "+" (to the child among the ancestors of the
// repository's operation), each step giving exactly one operation.
std::expected<Operation, OpsetEvaluationError> resolve_op_with_repo(const repo::ReadonlyRepo& repo,
                                                                    std::string_view text);

}  // namespace vz_lib::op_walk
