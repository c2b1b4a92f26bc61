// Revision walks: lazy, pull-driven enumerations of commit positions. Each
// step is handed the index to read parents from and keeps only its own
// queues, so a reader can stop at any time. Walks down the parents hand out
// positions strictly descending (each commit before its ancestors); the
// descendant walks hand them out ascending and their callers reverse them.
// Walks never fail.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "default_index/dense_position_set.h"
#include "default_index/entry.h"
#include "default_index/rev_walk_queue.h"
#include "vz_lib/revset_expression.h"

namespace vz_lib::default_index {

class CompositeIndex;
using revset::ParentsRange;

class RevWalk {
 public:
  virtual ~RevWalk() = default;
  // The next position, or nothing once exhausted (and ever after).
  virtual std::optional<GlobalCommitPosition> next(const CompositeIndex& index) = 0;
  // An independent copy of the walk's state, for another pass.
  virtual std::unique_ptr<RevWalk> clone() const = 0;
};

// The parents of a position (in parent order) whose index lies in `range`,
// both bounds clamped to the parent count.
ParentPositions select_parents(const ParentPositions& parents, ParentsRange range);

// Ancestors of the wanted heads along the selected parents, minus ancestors
// (all parents) of the unwanted positions, never below min_pos.
class RevWalkImpl final : public RevWalk {
 public:
  RevWalkImpl(std::span<const GlobalCommitPosition> wanted, std::span<const GlobalCommitPosition> unwanted,
              ParentsRange parents_range, GlobalCommitPosition min_pos);
  std::optional<GlobalCommitPosition> next(const CompositeIndex& index) override;
  std::unique_ptr<RevWalk> clone() const override { return std::make_unique<RevWalkImpl>(*this); }

 private:
  RevWalkQueue<NaturalPos, NoValue> wanted_;
  RevWalkQueue<NaturalPos, NoValue> unwanted_;
  ParentsRange parents_range_;
};

// Pops the unwanted queue down to `pos`, following every adjacent position
// of what it pops; answers whether `pos` itself is unwanted.
template <bool kReversed, typename Adjacent>
bool flush_queue_until(RevWalkQueue<OrderedPos<kReversed>, NoValue>& queue, const Adjacent& adjacent,
                       OrderedPos<kReversed> pos) {
  while (const auto* top = queue.peek()) {
    if (top->pos < pos) return false;
    const OrderedPos<kReversed> item = queue.pop()->pos;
    queue.skip_while_eq(item);
    for (GlobalCommitPosition next : adjacent(item.pos)) queue.push({next});
    if (item == pos) return true;
  }
  return false;
}

// The positions reached from the pushed items in S <= d < E steps along the
// selected adjacent positions (parents, or children in reversed order),
// minus what the unwanted queue reaches. Overlapping ranges of one position
// are merged.
template <bool kReversed>
class GenerationRangeWalkState {
 public:
  using P = OrderedPos<kReversed>;

  GenerationRangeWalkState(P min_pos, ParentsRange parents_range, uint32_t start, uint32_t end)
      : wanted_(min_pos), unwanted_(min_pos), parents_range_(parents_range), start_(start), generation_end_(end) {}

  void push_wanted(GlobalCommitPosition pos) {
    wanted_.push(P{pos}, {0, generation_end_ > start_ ? generation_end_ - start_ : 0});
  }
  void push_unwanted(GlobalCommitPosition pos) { unwanted_.push(P{pos}); }

  template <typename Adjacent>
  std::optional<GlobalCommitPosition> next(const Adjacent& adjacent) {
    while (auto item = wanted_.pop()) {
      if (flush_queue_until(unwanted_, adjacent, item->pos)) {
        wanted_.skip_while_eq(item->pos);
        continue;
      }
      RevWalkItemGenerationRange pending = item->value;
      bool in_range = contains_end(pending);
      while (auto more = wanted_.pop_eq(item->pos)) {
        if (contains_end(more->value)) in_range = true;
        if (more->value.start <= pending.end) {
          pending.end = std::max(pending.end, more->value.end);
        } else {
          enqueue(adjacent, item->pos.pos, pending);
          pending = more->value;
        }
      }
      enqueue(adjacent, item->pos.pos, pending);
      if (in_range) return item->pos.pos;
    }
    return std::nullopt;
  }

 private:
  bool contains_end(const RevWalkItemGenerationRange& r) const {
    return r.start < generation_end_ && r.end >= generation_end_;
  }
  template <typename Adjacent>
  void enqueue(const Adjacent& adjacent, GlobalCommitPosition pos, RevWalkItemGenerationRange r) {
    if (uint64_t{r.start} + 1 >= generation_end_) return;
    const RevWalkItemGenerationRange next{r.start + 1, r.end == UINT32_MAX ? UINT32_MAX : r.end + 1};
    for (GlobalCommitPosition p : select_parents(adjacent(pos), parents_range_)) wanted_.push(P{p}, next);
  }

  RevWalkQueue<P, RevWalkItemGenerationRange> wanted_;
  RevWalkQueue<P, NoValue> unwanted_;
  ParentsRange parents_range_;
  uint32_t start_;
  uint32_t generation_end_;
};

// Ancestors reached from a wanted head in S <= d < E steps along the
// selected parents, minus ancestors of the unwanted positions.
class RevWalkGenerationRange final : public RevWalk {
 public:
  RevWalkGenerationRange(std::span<const GlobalCommitPosition> wanted, std::span<const GlobalCommitPosition> unwanted,
                         ParentsRange parents_range, uint32_t start, uint32_t end);
  std::optional<GlobalCommitPosition> next(const CompositeIndex& index) override;
  std::unique_ptr<RevWalk> clone() const override { return std::make_unique<RevWalkGenerationRange>(*this); }

 private:
  GenerationRangeWalkState<false> state_;
};

// The ancestors walk that keeps the commits with two or more children among
// the walked commits (children counted as the walk passes them).
class ChildrenCountWalk final : public RevWalk {
 public:
  explicit ChildrenCountWalk(RevWalkImpl inner, GlobalCommitPosition highest)
      : inner_(std::move(inner)), highest_(highest) {}
  std::optional<GlobalCommitPosition> next(const CompositeIndex& index) override;
  std::unique_ptr<RevWalk> clone() const override { return std::make_unique<ChildrenCountWalk>(*this); }

 private:
  RevWalkImpl inner_;
  // Children seen so far (capped at 2), indexed by highest_ - position.
  GlobalCommitPosition highest_;
  std::vector<uint8_t> counts_;
};

// Builds the walks over one index. A new builder wants nothing, excludes
// nothing and follows every parent.
class RevWalkBuilder {
 public:
  explicit RevWalkBuilder(const CompositeIndex& index) : index_(&index) {}

  RevWalkBuilder& wanted_heads(std::vector<GlobalCommitPosition> heads);
  RevWalkBuilder& unwanted_roots(std::vector<GlobalCommitPosition> roots);
  // start must not exceed end.
  RevWalkBuilder& wanted_parents_range(ParentsRange range);

  RevWalkImpl ancestors_with_min_pos(GlobalCommitPosition min_pos) const;
  RevWalkGenerationRange ancestors_filtered_by_generation(uint32_t start, uint32_t end) const;
  // ancestors_with_min_pos from the lowest root (none: nothing).
  RevWalkImpl ancestors_until_roots(std::span<const GlobalCommitPosition> roots) const;
  // The ancestors of the wanted heads that are roots or descend from a root
  // through such ancestors, ascending, and the same as a set.
  struct Descendants {
    std::vector<GlobalCommitPosition> ascending;
    DensePositionSet set;
  };
  Descendants descendants(std::span<const GlobalCommitPosition> roots) const;
  // The descendants of the roots within the ancestors of the wanted heads,
  // reached in start <= d < end child steps, ascending.
  std::vector<GlobalCommitPosition> descendants_filtered_by_generation(std::span<const GlobalCommitPosition> roots,
                                                                       uint32_t start, uint32_t end) const;

 private:
  const CompositeIndex* index_;
  std::vector<GlobalCommitPosition> wanted_;
  std::vector<GlobalCommitPosition> unwanted_;
  ParentsRange parents_range_ = revset::kParentsAll;
};

}  // namespace vz_lib::default_index
