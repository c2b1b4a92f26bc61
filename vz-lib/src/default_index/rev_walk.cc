/*
 * Implements the revision walks and the builder that makes them. Every parent lookup goes through
 * IndexParents, which checks that each parent lies below its child; the descending walks depend on
 * that order. RevWalkImpl pops the highest wanted position and first advances the unwanted queue
 * down to it. Descendant queries first run a bounded ancestors walk, then make an ascending pass
 * over its output: either they mark reachable positions in a set, or they build a children map and
 * run a reversed generation walk over it.
 */
#include "default_index/rev_walk.h"

#include <algorithm>

#include "default_index/indexes.h"
#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {

// ancestors_until_roots and the descendant queries use this bound when no roots are given; a walk
// queue drops any pushed position below it.
constexpr GlobalCommitPosition kMaxPos{UINT32_MAX};

// The parents of a position; each must lie below it.
struct IndexParents {
  // Not owned; the index must outlive every call.
  const CompositeIndex* index;
  ParentPositions operator()(GlobalCommitPosition pos) const {
    ParentPositions parents = index->adjacent_positions(pos);
    for (GlobalCommitPosition p : parents) {
      if (!(p < pos)) invariant_failed("assertion failed: parent_pos < pos");
    }
    return parents;
  }
};

// Gives the smallest position, used as a walk's lower bound; for an empty span it gives kMaxPos.
GlobalCommitPosition lowest(std::span<const GlobalCommitPosition> positions) {
  if (positions.empty()) return kMaxPos;
  return *std::min_element(positions.begin(), positions.end());
}

// The children of each position the ancestors walk handed out, descending,
// offset by the lowest position covered.
class ChildrenMap {
 public:
  // Covers low through high inclusive, so low 5 and high 9 give 5 slots indexed pos - 5; high <
  // low gives no slots.
  ChildrenMap(GlobalCommitPosition low, GlobalCommitPosition high)
      : low_(low.value), has_entry_(low, high), children_(high < low ? 0 : high.value - low.value + 1) {}

  // Gives a walked position with no children an empty entry, so that it can still be looked up and
  // pushed.
  void ensure_entry(GlobalCommitPosition pos) { has_entry_.insert(pos); }
  // The parent must lie in [low, high]. Children are added in the order of the descending walk, so
  // each list runs highest child first.
  void add_child(GlobalCommitPosition parent, GlobalCommitPosition child) {
    has_entry_.insert(parent);
    children_[parent.value - low_].push_back(child);
  }
  bool has_entry(GlobalCommitPosition pos) const { return has_entry_.contains(pos); }
  ParentPositions operator()(GlobalCommitPosition pos) const {
    if (!has_entry_.contains(pos)) invariant_failed("position without an entry in the children map");
    return children_[pos.value - low_];
  }

 private:
  uint32_t low_;
  DensePositionSet has_entry_;
  std::vector<ParentPositions> children_;
};

}  // namespace

// With 3 parents and range {1, 5}, begin is 1 and end is 3, giving parents[1] and parents[2]. A
// start at or past the count gives nothing.
ParentPositions select_parents(const ParentPositions& parents, ParentsRange range) {
  const uint32_t n = static_cast<uint32_t>(parents.size());
  const uint32_t begin = std::min(range.start, n);
  const uint32_t end = std::min(range.end, n);
  // A range covering every parent returns a copy without building a new list.
  if (begin == 0 && end == n) return parents;
  ParentPositions out;
  for (uint32_t i = begin; i < end; ++i) out.push_back(parents[i]);
  return out;
}

// --- RevWalkImpl ----------------------------------------------------------------

RevWalkImpl::RevWalkImpl(std::span<const GlobalCommitPosition> wanted, std::span<const GlobalCommitPosition> unwanted,
                         ParentsRange parents_range, GlobalCommitPosition min_pos)
    : wanted_(NaturalPos{min_pos}), unwanted_(NaturalPos{min_pos}), parents_range_(parents_range) {
  wanted_.extend(wanted);
  unwanted_.extend(unwanted);
}

std::optional<GlobalCommitPosition> RevWalkImpl::next(const CompositeIndex& index) {
  const IndexParents parents{&index};
  while (auto item = wanted_.pop()) {
    // A position reached from several children is queued once per child; dropping the duplicates
    // keeps it from being handed out again.
    wanted_.skip_while_eq(item->pos);
    // The unwanted queue is flushed before the parents are pushed. It follows every parent of what
    // it pops, so positions above this one have already passed on their exclusion.
    if (flush_queue_until(unwanted_, parents, item->pos)) continue;
    for (GlobalCommitPosition p : select_parents(parents(item->pos.pos), parents_range_)) wanted_.push({p});
    return item->pos.pos;
  }
  return std::nullopt;
}

// --- RevWalkGenerationRange -----------------------------------------------------

RevWalkGenerationRange::RevWalkGenerationRange(std::span<const GlobalCommitPosition> wanted,
                                               std::span<const GlobalCommitPosition> unwanted,
                                               ParentsRange parents_range, uint32_t start, uint32_t end)
    : state_(NaturalPos{GlobalCommitPosition{0}}, parents_range, start, end) {
  for (GlobalCommitPosition p : wanted) state_.push_wanted(p);
  for (GlobalCommitPosition p : unwanted) state_.push_unwanted(p);
}

std::optional<GlobalCommitPosition> RevWalkGenerationRange::next(const CompositeIndex& index) {
  return state_.next(IndexParents{&index});
}

// --- ChildrenCountWalk ----------------------------------------------------------

std::optional<GlobalCommitPosition> ChildrenCountWalk::next(const CompositeIndex& index) {
  while (auto pos = inner_.next(index)) {
    // Index 0 is highest_ itself, and lower positions sit further along. When the vector is too
    // short it grows to at least double its size.
    const auto slot = [&](GlobalCommitPosition p) -> uint8_t& {
      if (p > highest_) invariant_failed("walked position above the highest head");
      const size_t i = highest_.value - p.value;
      if (i >= counts_.size()) counts_.resize(std::max<size_t>(i + 1, counts_.size() * 2), 0);
      return counts_[i];
    };
    // The count is copied, not kept as a reference, because the slot calls below can resize the
    // vector. Parents lie below their children, so every walked child has been counted before this
    // position is popped.
    const uint8_t children = slot(*pos);
    for (GlobalCommitPosition parent : IndexParents{&index}(*pos)) {
      uint8_t& c = slot(parent);
      // The count stops at 2, the fork threshold, so it fits in a byte.
      if (c < 2) ++c;
    }
    if (children >= 2) return pos;
  }
  return std::nullopt;
}

// --- RevWalkBuilder -------------------------------------------------------------

RevWalkBuilder& RevWalkBuilder::wanted_heads(std::vector<GlobalCommitPosition> heads) {
  wanted_ = std::move(heads);
  return *this;
}

RevWalkBuilder& RevWalkBuilder::unwanted_roots(std::vector<GlobalCommitPosition> roots) {
  unwanted_ = std::move(roots);
  return *this;
}

RevWalkBuilder& RevWalkBuilder::wanted_parents_range(ParentsRange range) {
  if (range.start > range.end) invariant_failed("assertion failed: parents_range.start <= parents_range.end");
  parents_range_ = range;
  return *this;
}

RevWalkImpl RevWalkBuilder::ancestors_with_min_pos(GlobalCommitPosition min_pos) const {
  return RevWalkImpl(wanted_, unwanted_, parents_range_, min_pos);
}

RevWalkGenerationRange RevWalkBuilder::ancestors_filtered_by_generation(uint32_t start, uint32_t end) const {
  return RevWalkGenerationRange(wanted_, unwanted_, parents_range_, start, end);
}

RevWalkImpl RevWalkBuilder::ancestors_until_roots(std::span<const GlobalCommitPosition> roots) const {
  return ancestors_with_min_pos(lowest(roots));
}

RevWalkBuilder::Descendants RevWalkBuilder::descendants(std::span<const GlobalCommitPosition> roots) const {
  Descendants out;
  // With no roots there is no lower bound, so the result is empty.
  if (roots.empty()) return out;
  const DensePositionSet root_set = DensePositionSet::of(roots);
  std::vector<GlobalCommitPosition> candidates;
  // Only the ancestors of the wanted heads that lie at or above the lowest root can descend from a
  // root. The walk hands them out in descending order.
  RevWalkImpl walk = ancestors_with_min_pos(lowest(roots));
  while (auto pos = walk.next(*index_)) candidates.push_back(*pos);
  if (candidates.empty()) return out;
  // The candidates are descending, so back() is the lowest and front() is the highest.
  out.set = DensePositionSet(candidates.back(), candidates.front());
  const IndexParents parents{index_};
  // The pass runs in ascending order, so each parent is decided before its children. For example,
  // with roots {5} and candidates 9, 7, 5: 5 is a root, 7 has parent 5, and 9, whose only parent
  // is 6, is left out.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    bool reached = root_set.contains(*it);
    if (!reached) {
      for (GlobalCommitPosition p : parents(*it)) {
        if (out.set.contains(p)) {
          reached = true;
          break;
        }
      }
    }
    if (reached) {
      out.set.insert(*it);
      out.ascending.push_back(*it);
    }
  }
  return out;
}

std::vector<GlobalCommitPosition> RevWalkBuilder::descendants_filtered_by_generation(
    std::span<const GlobalCommitPosition> roots, uint32_t start, uint32_t end) const {
  const GlobalCommitPosition min_pos = lowest(roots);
  std::vector<GlobalCommitPosition> walked;
  RevWalkImpl walk = ancestors_with_min_pos(min_pos);
  while (auto pos = walk.next(*index_)) walked.push_back(*pos);
  if (walked.empty()) return {};
  // Parents below the lowest root are never reached from a root: they get
  // no entry.
  const IndexParents parents{index_};
  // The map spans the lowest root up to the highest walked position.
  ChildrenMap children(min_pos, walked.front());
  for (GlobalCommitPosition pos : walked) {
    // Every walked position gets an entry, including those that have no children.
    children.ensure_entry(pos);
    for (GlobalCommitPosition p : parents(pos)) {
      if (p >= min_pos) children.add_child(p, pos);
    }
  }
  // In reversed order no position lies below kMaxPos, so nothing pushed is dropped. The adjacent
  // positions are the children, all of them selected, and the walk runs lowest first.
  GenerationRangeWalkState<true> state(ReversedPos{kMaxPos}, revset::kParentsAll, start, end);
  for (GlobalCommitPosition root : roots) {
    // A root without an entry lies outside the map.
    if (children.has_entry(root)) state.push_wanted(root);
  }
  std::vector<GlobalCommitPosition> out;
  while (auto pos = state.next(children)) out.push_back(*pos);
  return out;
}

}  // namespace vz_lib::default_index
