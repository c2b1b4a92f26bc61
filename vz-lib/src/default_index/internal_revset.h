// Evaluated sets inside the index, as commit positions. An InternalRevset
// hands out fresh positions streams, strictly descending (newest first), any
// number of times; its items are positions or evaluation errors, and an error
// item does not end a stream. A ToPredicateFn hands out membership tests.
//
// Membership tests built by walking a stream (every set's test, and the
// tests combined from them) answer only descending queries, each position at
// most once: a position above an earlier query has already been passed. Every
// caller (filter walks, reachable marking, heads of a range) asks that way.
// Only RevsetImpl::containing_fn answers in any order.
//
// Union, intersection and difference merge two descending streams with one
// look-ahead item each; an error at the front of either stream is handed out
// before positions are compared (the first stream's first).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "default_index/entry.h"
#include "default_index/indexes.h"
#include "default_index/rev_walk.h"
#include "util/debug_text.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {

using revset::RevsetEvaluationError;

using PositionResult = std::expected<GlobalCommitPosition, RevsetEvaluationError>;
using BoolResult = std::expected<bool, RevsetEvaluationError>;

// A fallible, descending positions stream.
class PositionsWalk {
 public:
  virtual ~PositionsWalk() = default;
  // The next item, or nothing at the end.
  virtual std::optional<PositionResult> next(const CompositeIndex& index) = 0;
};
using PositionsWalkPtr = std::unique_ptr<PositionsWalk>;

// A membership test; it may keep state between calls.
using PredicateFn = std::move_only_function<BoolResult(const CompositeIndex&, GlobalCommitPosition)>;

class ToPredicateFn {
 public:
  virtual ~ToPredicateFn() = default;
  virtual DebugText debug_text() const = 0;
  std::string debug_string() const { return debug_text().one_line(); }
  // A new test, starting from the top.
  virtual PredicateFn to_predicate_fn() const = 0;
};
using ToPredicateFnPtr = std::unique_ptr<ToPredicateFn>;

class InternalRevset : public ToPredicateFn {
 public:
  // A new stream over the set, starting from the top.
  virtual PositionsWalkPtr positions() const = 0;
};
using InternalRevsetPtr = std::unique_ptr<InternalRevset>;

// Pulls a stream to its end; the first error ends it.
std::expected<std::vector<GlobalCommitPosition>, RevsetEvaluationError> collect_positions(PositionsWalk& walk,
                                                                                          const CompositeIndex& index);
std::expected<std::vector<GlobalCommitPosition>, RevsetEvaluationError> collect_positions(const InternalRevset& set,
                                                                                          const CompositeIndex& index);

// A stream over a copy of a descending list.
PositionsWalkPtr eager_positions(std::vector<GlobalCommitPosition> positions);
// The members of `walk1` that `walk2` lacks.
PositionsWalkPtr difference_walk(PositionsWalkPtr walk1, PositionsWalkPtr walk2);
// The test of membership in a walk's positions (descending queries).
PredicateFn predicate_fn_from_rev_walk(std::unique_ptr<RevWalk> walk);

// A list, strictly descending.
class EagerRevset final : public InternalRevset {
 public:
  explicit EagerRevset(std::vector<GlobalCommitPosition> positions) : positions_(std::move(positions)) {}
  static InternalRevsetPtr empty() { return std::make_unique<EagerRevset>(std::vector<GlobalCommitPosition>{}); }
  const std::vector<GlobalCommitPosition>& list() const { return positions_; }
  DebugText debug_text() const override;
  PredicateFn to_predicate_fn() const override;
  PositionsWalkPtr positions() const override;

 private:
  std::vector<GlobalCommitPosition> positions_;
};

// A stored walk that never fails, copied for every read.
class RevWalkRevset final : public InternalRevset {
 public:
  explicit RevWalkRevset(std::unique_ptr<RevWalk> walk) : walk_(std::move(walk)) {}
  DebugText debug_text() const override { return DebugText::record("RevWalkRevset").etc(); }
  PredicateFn to_predicate_fn() const override { return predicate_fn_from_rev_walk(walk_->clone()); }
  PositionsWalkPtr positions() const override;

 private:
  std::unique_ptr<RevWalk> walk_;
};

// The candidates the predicate accepts, tested in descending order.
class FilterRevset final : public InternalRevset {
 public:
  FilterRevset(InternalRevsetPtr candidates, ToPredicateFnPtr predicate)
      : candidates_(std::move(candidates)), predicate_(std::move(predicate)) {}
  DebugText debug_text() const override;
  PredicateFn to_predicate_fn() const override;
  PositionsWalkPtr positions() const override;

 private:
  InternalRevsetPtr candidates_;
  ToPredicateFnPtr predicate_;
};

enum class SetOp { kUnion, kIntersection, kDifference };

// Union, intersection or difference of two sets.
class SetOpRevset final : public InternalRevset {
 public:
  SetOpRevset(SetOp op, InternalRevsetPtr set1, InternalRevsetPtr set2)
      : op_(op), set1_(std::move(set1)), set2_(std::move(set2)) {}
  DebugText debug_text() const override;
  PredicateFn to_predicate_fn() const override;
  PositionsWalkPtr positions() const override;

 private:
  SetOp op_;
  InternalRevsetPtr set1_;
  InternalRevsetPtr set2_;
};

// Union or intersection of two tests.
class SetOpPredicate final : public ToPredicateFn {
 public:
  SetOpPredicate(SetOp op, ToPredicateFnPtr p1, ToPredicateFnPtr p2)
      : op_(op), p1_(std::move(p1)), p2_(std::move(p2)) {}
  DebugText debug_text() const override;
  PredicateFn to_predicate_fn() const override;

 private:
  SetOp op_;
  ToPredicateFnPtr p1_;
  ToPredicateFnPtr p2_;
};

class NotInPredicate final : public ToPredicateFn {
 public:
  explicit NotInPredicate(ToPredicateFnPtr inner) : inner_(std::move(inner)) {}
  DebugText debug_text() const override { return DebugText::tuple("NotInPredicate", {inner_->debug_text()}); }
  PredicateFn to_predicate_fn() const override;

 private:
  ToPredicateFnPtr inner_;
};

// A test made of one closure, copied for every test handed out (shared
// state in it stays shared).
class PurePredicateFn final : public ToPredicateFn {
 public:
  using Fn = std::function<BoolResult(const CompositeIndex&, GlobalCommitPosition)>;
  explicit PurePredicateFn(Fn fn) : fn_(std::move(fn)) {}
  DebugText debug_text() const override { return DebugText::record("PurePredicateFn").etc(); }
  PredicateFn to_predicate_fn() const override { return PredicateFn(fn_); }

 private:
  Fn fn_;
};

}  // namespace vz_lib::default_index
