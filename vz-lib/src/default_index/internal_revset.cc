/*
 * Implements lazy evaluation of revsets over commit positions in a CompositeIndex. Each revset
 * offers two forms. positions() gives a walk that yields items one at a time, each either a
 * position or an evaluation error. to_predicate_fn() gives a stateful membership test. Set
 * operations merge two walks by comparing their next positions and taking the larger first, so
 * every walk is expected to yield decreasing positions, and predicates built from walks expect
 * decreasing queries. Errors travel as items rather than ending a walk, and collect_positions
 * stops at the first one.
 */
#include "default_index/internal_revset.h"

namespace vz_lib::default_index {
namespace {

// Yields a stored list in order and never yields an error.
class EagerPositions final : public PositionsWalk {
 public:
  explicit EagerPositions(std::vector<GlobalCommitPosition> positions) : positions_(std::move(positions)) {}
  std::optional<PositionResult> next(const CompositeIndex&) override {
    if (at_ == positions_.size()) return std::nullopt;
    return positions_[at_++];
  }

 private:
  std::vector<GlobalCommitPosition> positions_;
  // Index of the next position to yield.
  size_t at_ = 0;
};

// A list as a walk that never fails.
class EagerRevWalk final : public RevWalk {
 public:
  explicit EagerRevWalk(std::vector<GlobalCommitPosition> positions) : positions_(std::move(positions)) {}
  std::optional<GlobalCommitPosition> next(const CompositeIndex&) override {
    if (at_ == positions_.size()) return std::nullopt;
    return positions_[at_++];
  }
  // The clone copies both the list and the cursor, so it resumes where this walk stands.
  std::unique_ptr<RevWalk> clone() const override { return std::make_unique<EagerRevWalk>(*this); }

 private:
  std::vector<GlobalCommitPosition> positions_;
  size_t at_ = 0;
};

class RevWalkPositions final : public PositionsWalk {
 public:
  explicit RevWalkPositions(std::unique_ptr<RevWalk> walk) : walk_(std::move(walk)) {}
  // Adapts a RevWalk, which cannot fail, so every item is a position.
  std::optional<PositionResult> next(const CompositeIndex& index) override {
    if (auto pos = walk_->next(index)) return *pos;
    return std::nullopt;
  }

 private:
  std::unique_ptr<RevWalk> walk_;
};

// A stream with one item of look-ahead. An end is not remembered.
class Peekable {
 public:
  explicit Peekable(PositionsWalkPtr inner) : inner_(std::move(inner)) {}
  const PositionResult* peek(const CompositeIndex& index) {
    if (!slot_) slot_ = inner_->next(index);
    return slot_ ? &*slot_ : nullptr;
  }
  std::optional<PositionResult> next(const CompositeIndex& index) {
    // A peeked item is handed out before the inner walk is asked again.
    if (slot_) {
      std::optional<PositionResult> out = std::move(slot_);
      slot_.reset();
      return out;
    }
    return inner_->next(index);
  }

 private:
  PositionsWalkPtr inner_;
  std::optional<PositionResult> slot_;
};

class MergeWalk final : public PositionsWalk {
 public:
  MergeWalk(SetOp op, PositionsWalkPtr walk1, PositionsWalkPtr walk2)
      : op_(op), walk1_(std::move(walk1)), walk2_(std::move(walk2)) {}

  std::optional<PositionResult> next(const CompositeIndex& index) override {
    switch (op_) {
      case SetOp::kUnion:
        return union_next(index);
      case SetOp::kIntersection:
        return intersection_next(index);
      case SetOp::kDifference:
        return difference_next(index);
    }
    // Reached only for a value outside the three operations.
    return std::nullopt;
  }

 private:
  std::optional<PositionResult> union_next(const CompositeIndex& index) {
    const PositionResult* a = walk1_.peek(index);
    const PositionResult* b = walk2_.peek(index);
    // When one side has ended, the rest of the other passes through unchanged.
    if (a == nullptr) return walk2_.next(index);
    if (b == nullptr) return walk1_.next(index);
    // Error items from either side are returned before any comparison.
    if (!a->has_value()) return walk1_.next(index);
    if (!b->has_value()) return walk2_.next(index);
    // The larger head goes out first, and an equal head is taken from both sides so it appears
    // once. Example: [9,5] and [7,5] give 9, 7, 5.
    if (**b > **a) return walk2_.next(index);
    if (**a > **b) return walk1_.next(index);
    walk2_.next(index);
    return walk1_.next(index);
  }

  std::optional<PositionResult> intersection_next(const CompositeIndex& index) {
    while (true) {
      const PositionResult* a = walk1_.peek(index);
      const PositionResult* b = walk2_.peek(index);
      // Ends as soon as either side ends, since no later position can be in both.
      if (a == nullptr || b == nullptr) return std::nullopt;
      if (!a->has_value()) return walk1_.next(index);
      if (!b->has_value()) return walk2_.next(index);
      // The larger head cannot appear in the other side, whose later positions are all smaller, so
      // it is dropped. Example: [9,5,2] and [7,5] drop 9, drop 7, then give 5 and end.
      if (**b > **a) {
        walk2_.next(index);
      } else if (**a > **b) {
        walk1_.next(index);
      } else {
        walk2_.next(index);
        return walk1_.next(index);
      }
    }
  }

  std::optional<PositionResult> difference_next(const CompositeIndex& index) {
    while (true) {
      const PositionResult* a = walk1_.peek(index);
      // walk1 is peeked first, so walk2 is not pulled once walk1 has ended.
      if (a == nullptr) return std::nullopt;
      const PositionResult* b = walk2_.peek(index);
      // Once set2 ends, every remaining item of set1 is kept.
      if (b == nullptr) return walk1_.next(index);
      if (!a->has_value()) return walk1_.next(index);
      if (!b->has_value()) return walk2_.next(index);
      // A set2 head larger than set1's is skipped. A set1 head larger than set2's cannot appear
      // later in set2, so it is kept. Example: [9,5,2] minus [5] gives 9, drops 5 from both, then
      // gives 2 after set2 ends.
      if (**b > **a) {
        walk2_.next(index);
      } else if (**a == **b) {
        walk1_.next(index);
        walk2_.next(index);
      } else {
        return walk1_.next(index);
      }
    }
  }

  SetOp op_;
  Peekable walk1_;
  Peekable walk2_;
};

class FilterWalk final : public PositionsWalk {
 public:
  FilterWalk(PredicateFn predicate, PositionsWalkPtr candidates)
      : predicate_(std::move(predicate)), candidates_(std::move(candidates)) {}
  std::optional<PositionResult> next(const CompositeIndex& index) override {
    // Error items from the candidates pass through untested, a predicate error becomes an error
    // item, and rejected candidates are skipped.
    while (auto item = candidates_->next(index)) {
      if (!item->has_value()) return item;
      auto accepted = predicate_(index, **item);
      if (!accepted) return std::unexpected(std::move(accepted.error()));
      if (*accepted) return item;
    }
    return std::nullopt;
  }

 private:
  PredicateFn predicate_;
  PositionsWalkPtr candidates_;
};

// The or (kUnion), and (kIntersection) or and-not (kDifference) of two
// tests; the second is asked only when the first leaves the answer open.
PredicateFn combine(SetOp op, PredicateFn f1, PredicateFn f2) {
  // The closure is mutable because the tests it holds may keep state between calls, as the
  // walk-based predicate does.
  return [op, f1 = std::move(f1), f2 = std::move(f2)](const CompositeIndex& index,
                                                      GlobalCommitPosition pos) mutable -> BoolResult {
    auto first = f1(index, pos);
    if (!first) return first;
    // Short circuit: a hit decides a union, and a miss decides an intersection or a difference.
    if (op == SetOp::kUnion && *first) return true;
    if (op != SetOp::kUnion && !*first) return false;
    auto second = f2(index, pos);
    if (!second) return second;
    // For difference the second answer is inverted: the position must be in the first set and not
    // in the second.
    return op == SetOp::kDifference ? !*second : *second;
  };
}

std::string_view set_op_name(SetOp op) {
  switch (op) {
    case SetOp::kUnion:
      return "UnionRevset";
    case SetOp::kIntersection:
      return "IntersectionRevset";
    case SetOp::kDifference:
      return "DifferenceRevset";
  }
  return "";
}

DebugText set_op_debug_text(SetOp op, const ToPredicateFn& set1, const ToPredicateFn& set2) {
  return std::move(DebugText::record(std::string(set_op_name(op)))
                       .field("set1", set1.debug_text())
                       .field("set2", set2.debug_text()));
}

}  // namespace

std::expected<std::vector<GlobalCommitPosition>, RevsetEvaluationError> collect_positions(
    PositionsWalk& walk, const CompositeIndex& index) {
  // Stops at the first error, dropping the positions gathered so far.
  std::vector<GlobalCommitPosition> out;
  while (auto item = walk.next(index)) {
    if (!item->has_value()) return std::unexpected(std::move(item->error()));
    out.push_back(**item);
  }
  return out;
}

std::expected<std::vector<GlobalCommitPosition>, RevsetEvaluationError> collect_positions(
    const InternalRevset& set, const CompositeIndex& index) {
  // An eager set returns its stored list without building a walk.
  if (const auto* eager = dynamic_cast<const EagerRevset*>(&set)) return eager->list();
  PositionsWalkPtr walk = set.positions();
  return collect_positions(*walk, index);
}

PositionsWalkPtr eager_positions(std::vector<GlobalCommitPosition> positions) {
  return std::make_unique<EagerPositions>(std::move(positions));
}

PositionsWalkPtr difference_walk(PositionsWalkPtr walk1, PositionsWalkPtr walk2) {
  return std::make_unique<MergeWalk>(SetOp::kDifference, std::move(walk1), std::move(walk2));
}

PredicateFn predicate_fn_from_rev_walk(std::unique_ptr<RevWalk> walk) {
  // slot keeps the position last pulled that was below the previous query, so the next query can
  // reuse it. The walk is never rewound, so queries must come in decreasing order.
  return [walk = std::move(walk), slot = std::optional<GlobalCommitPosition>()](
             const CompositeIndex& index, GlobalCommitPosition query) mutable -> BoolResult {
    // Example with walk [9,6,3]: query 7 skips 9, pulls 6, keeps it in slot and answers false.
    // Query 6 takes 6 from slot and answers true. Query 4 pulls 3, keeps it and answers false.
    std::optional<GlobalCommitPosition> current = slot ? slot : walk->next(index);
    slot.reset();
    while (current && *current > query) current = walk->next(index);
    // A matched position is not kept, so asking for it again answers false.
    if (current && *current == query) return true;
    slot = current;
    return false;
  };
}

// --- EagerRevset ------------------------------------------------------------------

DebugText EagerRevset::debug_text() const {
  std::vector<DebugText> items;
  items.reserve(positions_.size());
  for (const GlobalCommitPosition pos : positions_) {
    items.push_back(DebugText::tuple("GlobalCommitPosition", {DebugText::plain(std::to_string(pos.value))}));
  }
  return std::move(DebugText::record("EagerRevset").field("positions", DebugText::list(std::move(items))));
}

PredicateFn EagerRevset::to_predicate_fn() const {
  // Each predicate gets its own copy of the list and its own cursor.
  return predicate_fn_from_rev_walk(std::make_unique<EagerRevWalk>(positions_));
}

PositionsWalkPtr EagerRevset::positions() const { return eager_positions(positions_); }

// --- RevWalkRevset ----------------------------------------------------------------

PositionsWalkPtr RevWalkRevset::positions() const { return std::make_unique<RevWalkPositions>(walk_->clone()); }

// --- FilterRevset -----------------------------------------------------------------

DebugText FilterRevset::debug_text() const {
  return std::move(DebugText::record("FilterRevset")
                       .field("candidates", candidates_->debug_text())
                       .field("predicate", predicate_->debug_text()));
}

PredicateFn FilterRevset::to_predicate_fn() const {
  // Tests candidate membership first and asks the predicate only about candidates.
  return combine(SetOp::kIntersection, candidates_->to_predicate_fn(), predicate_->to_predicate_fn());
}

PositionsWalkPtr FilterRevset::positions() const {
  PredicateFn predicate = predicate_->to_predicate_fn();
  // Candidates are walked lazily, so the predicate sees them in the candidates' decreasing order,
  // as it requires.
  return std::make_unique<FilterWalk>(std::move(predicate), candidates_->positions());
}

// --- Set operations ---------------------------------------------------------------

DebugText SetOpRevset::debug_text() const { return set_op_debug_text(op_, *set1_, *set2_); }

PredicateFn SetOpRevset::to_predicate_fn() const {
  // Built into a local first so set1's function is made before set2's, since C++ leaves the
  // evaluation order of arguments unspecified.
  PredicateFn f1 = set1_->to_predicate_fn();
  return combine(op_, std::move(f1), set2_->to_predicate_fn());
}

PositionsWalkPtr SetOpRevset::positions() const {
  // Built into a local first so set1's walk is made before set2's.
  PositionsWalkPtr walk1 = set1_->positions();
  return std::make_unique<MergeWalk>(op_, std::move(walk1), set2_->positions());
}

DebugText SetOpPredicate::debug_text() const { return set_op_debug_text(op_, *p1_, *p2_); }

PredicateFn SetOpPredicate::to_predicate_fn() const {
  PredicateFn f1 = p1_->to_predicate_fn();
  return combine(op_, std::move(f1), p2_->to_predicate_fn());
}

PredicateFn NotInPredicate::to_predicate_fn() const {
  return [f = inner_->to_predicate_fn()](const CompositeIndex& index, GlobalCommitPosition pos) mutable -> BoolResult {
    auto answer = f(index, pos);
    // Errors pass through without being negated.
    if (!answer) return answer;
    return !*answer;
  };
}

}  // namespace vz_lib::default_index
