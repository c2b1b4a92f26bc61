// The commit segments of an index seen as one whole, newest segment first,
// and every question answered over the chain: ancestry, heads, common
// ancestors, heads of a range under a filter, all heads, id prefixes.
// Nothing here reads commit objects. Walks rely on parents having lower
// positions and lower generation numbers than their children.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "default_index/entry.h"
#include "util/invariant.h"

namespace vz_lib::default_index {

// A max-heap of positions in which a position may occur several times.
class PositionHeap {
 public:
  PositionHeap() = default;
  explicit PositionHeap(std::vector<GlobalCommitPosition> positions);
  bool empty() const { return items_.empty(); }
  GlobalCommitPosition top() const { return items_.front(); }
  void push(GlobalCommitPosition pos);
  // Removes the top and every copy of it.
  void pop_with_duplicates();
  // Overwrites the top with `pos`, then removes the remaining copies of the
  // value overwritten.
  void replace_with_duplicates(GlobalCommitPosition pos);

 private:
  std::vector<GlobalCommitPosition> items_;
};

// `pos` (the heap's top) leaves the heap and its parents enter it.
void shift_to_parents(PositionHeap& heap, GlobalCommitPosition pos, const ParentPositions& parents);

class CompositeCommitIndex {
 public:
  explicit CompositeCommitIndex(const CommitIndexSegment& top) : top_(&top) {}

  const CommitIndexSegment& top() const { return *top_; }
  uint32_t num_commits() const { return top_->num_commits(); }
  CommitEntry entry_by_pos(GlobalCommitPosition pos) const;
  std::optional<GlobalCommitPosition> commit_id_to_pos(const CommitId& id) const;
  // The position of an id that must be indexed.
  GlobalCommitPosition indexed_pos(const CommitId& id) const;
  bool has_id(const CommitId& id) const { return commit_id_to_pos(id).has_value(); }

  // True when `pos` is one of the heap's positions or an ancestor of one.
  bool shift_to_parents_until(PositionHeap& heap, GlobalCommitPosition pos) const;

  std::vector<CommitId> common_ancestors(std::span<const CommitId> set1, std::span<const CommitId> set2) const;
  std::vector<GlobalCommitPosition> common_ancestors_pos(std::vector<GlobalCommitPosition> set1,
                                                        std::vector<GlobalCommitPosition> set2) const;
  // Candidates descending, without duplicates; the result is descending.
  std::vector<GlobalCommitPosition> heads_pos(const std::vector<GlobalCommitPosition>& candidates) const;
  std::vector<CommitId> heads(std::span<const CommitId> candidates) const;
  bool is_ancestor(const CommitId& ancestor, const CommitId& descendant) const;
  bool is_ancestor_pos(GlobalCommitPosition ancestor, GlobalCommitPosition descendant) const;

  // The heads of what is reachable from `heads` (following parents whose
  // index is in [range_start, range_end) while the filter rejects) and not
  // from `roots`, for which the filter answers true; descending. The
  // filter's first error ends it.
  template <typename E>
  std::expected<std::vector<GlobalCommitPosition>, E> heads_from_range_and_filter(
      std::vector<GlobalCommitPosition> roots, std::vector<GlobalCommitPosition> heads, uint32_t range_start,
      uint32_t range_end, const std::function<std::expected<bool, E>(GlobalCommitPosition)>& filter) const;

  // The positions without a child, ascending.
  std::vector<GlobalCommitPosition> all_heads_pos() const;
  std::vector<CommitId> all_heads() const;

  size_t shortest_unique_commit_id_prefix_len(const CommitId& id) const;
  size_t shortest_unique_change_id_prefix_len(const ChangeId& id) const;
  PrefixResolution<CommitId> resolve_commit_id_prefix(const HexPrefix& prefix) const;
  // A single match carries the change id and its commits, descending.
  PrefixResolution<std::pair<ChangeId, GlobalPositions>> resolve_change_id_prefix(const HexPrefix& prefix) const;

 private:
  template <typename Id>
  size_t shortest_unique_prefix_len(const Id& id,
                                    Neighbors<Id> (CommitIndexSegment::*neighbors)(const Id&) const) const;
  // Runs `f` on every segment, newest first, until it returns false.
  template <typename F>
  void for_each_segment(F&& f) const {
    for (const CommitIndexSegment* s = top_; s != nullptr; s = parent_of(*s)) {
      if (!f(*s)) return;
    }
  }
  // The segment `s` was built on, or null; defined where that type is complete.
  static const CommitIndexSegment* parent_of(const CommitIndexSegment& s);

  const CommitIndexSegment* top_;
};

template <typename E>
std::expected<std::vector<GlobalCommitPosition>, E> CompositeCommitIndex::heads_from_range_and_filter(
    std::vector<GlobalCommitPosition> roots, std::vector<GlobalCommitPosition> heads, uint32_t range_start,
    uint32_t range_end, const std::function<std::expected<bool, E>(GlobalCommitPosition)>& filter) const {
  if (range_start > range_end) invariant_failed("parent range starts after it ends");
  if (heads.empty()) return heads;
  PositionHeap wanted(std::move(heads));
  PositionHeap unwanted(std::move(roots));
  std::vector<GlobalCommitPosition> found;
  while (!wanted.empty()) {
    const GlobalCommitPosition pos = wanted.top();
    if (shift_to_parents_until(unwanted, pos)) {
      wanted.pop_with_duplicates();
      continue;
    }
    auto accepted = filter(pos);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    const ParentPositions parents = entry_by_pos(pos).parent_positions();
    if (*accepted) {
      wanted.pop_with_duplicates();
      for (GlobalCommitPosition parent : parents) unwanted.push(parent);
      found.push_back(pos);
    } else {
      const uint32_t n = static_cast<uint32_t>(parents.size());
      const uint32_t begin = std::min(range_start, n);
      const uint32_t end = std::min(range_end, n);
      ParentPositions selected;
      for (uint32_t i = begin; i < end; ++i) selected.push_back(parents[i]);
      shift_to_parents(wanted, pos, selected);
    }
  }
  return found;
}

}  // namespace vz_lib::default_index
