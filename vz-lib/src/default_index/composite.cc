/*
 * Answers ancestry and prefix queries across a chain of commit index segments. Each segment
 * numbers its commits after those of its parent file, giving one global position space in which
 * parents sit below their children. Ancestry walks use a max-heap of positions: they take the
 * highest position and replace it with its parents, so each commit is handled after its
 * descendants in the walk. Prefix resolution and shortest-prefix lengths combine the answers from
 * the segments visited by for_each_segment.
 */
#include "default_index/composite.h"

#include <algorithm>

#include "default_index/bit_set.h"
#include "default_index/readonly.h"

namespace vz_lib::default_index {
namespace {

// Hex digits two byte strings share: 2 per equal byte, plus 1 when the
// first differing bytes share their high nibble.
size_t common_hex_len(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // For example, 0xab against 0xa3 XORs to 0x08, which is below 16, so the shared high nibble
    // adds one digit. 0xab against 0x1b adds none.
    if (a[i] != b[i]) return 2 * i + ((a[i] ^ b[i]) < 16 ? 1 : 0);
  }
  // When one id is a prefix of the other, every digit of the shorter one is shared.
  return 2 * n;
}

template <typename Id>
size_t shortest_prefix_len(const Id& id, const Neighbors<Id>& neighbors) {
  size_t out = 0;
  // The prefix must go one digit past the longest run shared with either nearest neighbor. For
  // example, sharing 3 digits below and 5 above gives 6. With no neighbors the result is 0.
  if (neighbors.first) out = std::max(out, common_hex_len(id.as_bytes(), neighbors.first->as_bytes()) + 1);
  if (neighbors.second) out = std::max(out, common_hex_len(id.as_bytes(), neighbors.second->as_bytes()) + 1);
  return out;
}

template <typename Id>
void combine_neighbors(Neighbors<Id>& acc, Neighbors<Id> more) {
  // Across segments, keeps the greatest `first` and the least `second`, which are the nearest
  // neighbors on each side overall.
  if (more.first && (!acc.first || *acc.first < *more.first)) acc.first = std::move(more.first);
  if (more.second && (!acc.second || *more.second < *acc.second)) acc.second = std::move(more.second);
}

}  // namespace

const CommitIndexSegment* CompositeCommitIndex::parent_of(const CommitIndexSegment& s) { return s.parent_file().get(); }

PositionHeap::PositionHeap(std::vector<GlobalCommitPosition> positions) : items_(std::move(positions)) {
  // std::make_heap builds a max-heap, so top() is the highest position.
  std::make_heap(items_.begin(), items_.end());
}

void PositionHeap::push(GlobalCommitPosition pos) {
  items_.push_back(pos);
  std::push_heap(items_.begin(), items_.end());
}

// Dropping every copy of the top keeps a commit reached through several children from being
// expanded more than once.
void PositionHeap::pop_with_duplicates() {
  const GlobalCommitPosition value = top();
  do {
    std::pop_heap(items_.begin(), items_.end());
    items_.pop_back();
  } while (!items_.empty() && top() == value);
}

void PositionHeap::replace_with_duplicates(GlobalCommitPosition pos) {
  const GlobalCommitPosition value = top();
  // Overwrite the top and sift it down.
  std::pop_heap(items_.begin(), items_.end());
  // The parent is always below the old top, so leftover copies of the old value would rise back to
  // the top. The loop below removes them.
  items_.back() = pos;
  std::push_heap(items_.begin(), items_.end());
  while (!items_.empty() && top() == value) {
    std::pop_heap(items_.begin(), items_.end());
    items_.pop_back();
  }
}

void shift_to_parents(PositionHeap& heap, GlobalCommitPosition pos, const ParentPositions& parents) {
  if (parents.empty()) {
    heap.pop_with_duplicates();
    return;
  }
  // A parent at or above its child would break the heap walk's descendants-first order.
  if (!(parents[0] < pos)) invariant_failed("assertion failed: parent_pos < pos");
  heap.replace_with_duplicates(parents[0]);
  for (size_t i = 1; i < parents.size(); ++i) {
    if (!(parents[i] < pos)) invariant_failed("assertion failed: parent_pos < pos");
    heap.push(parents[i]);
  }
}

CommitEntry CompositeCommitIndex::entry_by_pos(GlobalCommitPosition pos) const {
  const CommitIndexSegment& segment = segment_holding(*top_, pos);
  // The local position is the global one minus the commits of all parent files. For example, above
  // 100 parent commits, global 105 is local 5.
  return CommitEntry(segment, pos, LocalCommitPosition{pos.value - segment.num_parent_commits()});
}

std::optional<GlobalCommitPosition> CompositeCommitIndex::commit_id_to_pos(const CommitId& id) const {
  std::optional<GlobalCommitPosition> out;
  for_each_segment([&](const CommitIndexSegment& s) {
    if (auto local = s.commit_id_to_pos(id)) out = GlobalCommitPosition{s.num_parent_commits() + local->value};
    // The visitor returns false once the id is found, which stops the segment walk.
    return !out;
  });
  return out;
}

GlobalCommitPosition CompositeCommitIndex::indexed_pos(const CommitId& id) const {
  auto pos = commit_id_to_pos(id);
  // Callers must pass indexed ids. An unknown id is an invariant failure.
  if (!pos) invariant_failed("commit id is not indexed");
  return *pos;
}

bool CompositeCommitIndex::shift_to_parents_until(PositionHeap& heap, GlobalCommitPosition pos) const {
  // Expands every heap entry at or above `pos`. Returns true once `pos` itself is expanded, and
  // false if the heap drops below it first.
  while (!heap.empty() && heap.top() >= pos) {
    const GlobalCommitPosition t = heap.top();
    shift_to_parents(heap, t, entry_by_pos(t).parent_positions());
    if (t == pos) return true;
  }
  return false;
}

std::vector<GlobalCommitPosition> CompositeCommitIndex::common_ancestors_pos(
    std::vector<GlobalCommitPosition> set1, std::vector<GlobalCommitPosition> set2) const {
  PositionHeap heap1(std::move(set1));
  PositionHeap heap2(std::move(set2));
  std::vector<GlobalCommitPosition> result;
  // Always expands the higher top. A position on top of both heaps is common: it is recorded and
  // popped from both, not expanded.
  while (!heap1.empty() && !heap2.empty()) {
    const GlobalCommitPosition t1 = heap1.top();
    const GlobalCommitPosition t2 = heap2.top();
    if (t1 == t2) {
      result.push_back(t1);
      heap1.pop_with_duplicates();
      heap2.pop_with_duplicates();
    } else if (t1 > t2) {
      shift_to_parents(heap1, t1, entry_by_pos(t1).parent_positions());
    } else {
      shift_to_parents(heap2, t2, entry_by_pos(t2).parent_positions());
    }
  }
  // Only the heads of the common set are returned, so common ancestors of other common ancestors
  // are dropped.
  return heads_pos(result);
}

std::vector<CommitId> CompositeCommitIndex::common_ancestors(std::span<const CommitId> set1,
                                                             std::span<const CommitId> set2) const {
  std::vector<GlobalCommitPosition> pos1;
  std::vector<GlobalCommitPosition> pos2;
  for (const CommitId& id : set1) pos1.push_back(indexed_pos(id));
  for (const CommitId& id : set2) pos2.push_back(indexed_pos(id));
  std::vector<CommitId> out;
  for (GlobalCommitPosition pos : common_ancestors_pos(std::move(pos1), std::move(pos2))) {
    out.push_back(entry_by_pos(pos).commit_id());
  }
  return out;
}

std::vector<GlobalCommitPosition> CompositeCommitIndex::heads_pos(
    const std::vector<GlobalCommitPosition>& candidates) const {
  // Candidates must be unique and in descending order. heads sorts them that way, and
  // common_ancestors_pos records its results as the heap tops fall.
  if (candidates.empty()) return candidates;
  uint32_t min_generation = UINT32_MAX;
  for (GlobalCommitPosition c : candidates) {
    min_generation = std::min(min_generation, entry_by_pos(c).generation_number());
  }
  PositionHeap work;
  std::vector<GlobalCommitPosition> result;
  for (GlobalCommitPosition c : candidates) {
    bool is_ancestor = false;
    while (!work.empty() && work.top() >= c) {
      const GlobalCommitPosition t = work.top();
      const CommitEntry entry = entry_by_pos(t);
      // Entries at or below the minimum candidate generation are popped, not expanded.
      if (entry.generation_number() > min_generation) {
        shift_to_parents(work, t, entry.parent_positions());
      } else {
        work.pop_with_duplicates();
      }
      // Reaching c while expanding from higher kept candidates makes c their ancestor, so it is
      // not a head.
      if (t == c) {
        is_ancestor = true;
        break;
      }
    }
    if (is_ancestor) continue;
    // A kept candidate seeds the heap with its parents, so lower candidates it reaches are
    // filtered out.
    for (GlobalCommitPosition parent : entry_by_pos(c).parent_positions()) work.push(parent);
    result.push_back(c);
  }
  return result;
}

std::vector<CommitId> CompositeCommitIndex::heads(std::span<const CommitId> candidates) const {
  std::vector<GlobalCommitPosition> positions;
  positions.reserve(candidates.size());
  for (const CommitId& id : candidates) positions.push_back(indexed_pos(id));
  // Sorted descending and deduplicated, as heads_pos requires.
  std::sort(positions.begin(), positions.end(), std::greater<>());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<CommitId> out;
  for (GlobalCommitPosition pos : heads_pos(positions)) out.push_back(entry_by_pos(pos).commit_id());
  return out;
}

bool CompositeCommitIndex::is_ancestor(const CommitId& ancestor, const CommitId& descendant) const {
  return is_ancestor_pos(indexed_pos(ancestor), indexed_pos(descendant));
}

bool CompositeCommitIndex::is_ancestor_pos(GlobalCommitPosition a, GlobalCommitPosition d) const {
  const uint32_t generation = entry_by_pos(a).generation_number();
  // The bit set only needs to hold positions up to `d`, the highest one the walk can visit.
  PositionsBitSet visited = PositionsBitSet::with_max_pos(d);
  std::vector<GlobalCommitPosition> stack{d};
  while (!stack.empty()) {
    const GlobalCommitPosition p = stack.back();
    stack.pop_back();
    if (p == a) return true;
    if (p < a || visited.test_and_set(p)) continue;
    const CommitEntry entry = entry_by_pos(p);
    // A path to `a` only passes through commits of higher generation, so entries at or below a's
    // generation are not expanded, and neither are positions below `a`.
    if (entry.generation_number() <= generation) continue;
    for (GlobalCommitPosition parent : entry.parent_positions()) stack.push_back(parent);
  }
  return false;
}

std::vector<GlobalCommitPosition> CompositeCommitIndex::all_heads_pos() const {
  const uint32_t n = num_commits();
  // Every parent edge in every segment is marked. Any position left unmarked has no child and is a
  // head.
  PositionsBitSet has_child = PositionsBitSet::with_max_pos_count(n);
  for (const CommitIndexSegment* s = top_; s != nullptr; s = s->parent_file().get()) {
    for (uint32_t local = 0; local < s->num_local_commits(); ++local) {
      for (GlobalCommitPosition parent : s->parent_positions(LocalCommitPosition{local})) has_child.set(parent);
    }
  }
  std::vector<GlobalCommitPosition> out;
  for (uint32_t pos = 0; pos < n; ++pos) {
    if (!has_child.get(GlobalCommitPosition{pos})) out.push_back(GlobalCommitPosition{pos});
  }
  return out;
}

std::vector<CommitId> CompositeCommitIndex::all_heads() const {
  std::vector<CommitId> out;
  for (GlobalCommitPosition pos : all_heads_pos()) out.push_back(entry_by_pos(pos).commit_id());
  return out;
}

template <typename Id>
size_t CompositeCommitIndex::shortest_unique_prefix_len(const Id& id,
                                                        Neighbors<Id> (CommitIndexSegment::*neighbors)(const Id&)
                                                            const) const {
  Neighbors<Id> acc;
  // The visitor always returns true, because the nearest neighbors can sit in different segments.
  for_each_segment([&](const CommitIndexSegment& s) {
    combine_neighbors(acc, (s.*neighbors)(id));
    return true;
  });
  return shortest_prefix_len(id, acc);
}

size_t CompositeCommitIndex::shortest_unique_commit_id_prefix_len(const CommitId& id) const {
  return shortest_unique_prefix_len(id, &CommitIndexSegment::resolve_neighbor_commit_ids);
}

size_t CompositeCommitIndex::shortest_unique_change_id_prefix_len(const ChangeId& id) const {
  return shortest_unique_prefix_len(id, &CommitIndexSegment::resolve_neighbor_change_ids);
}

PrefixResolution<CommitId> CompositeCommitIndex::resolve_commit_id_prefix(const HexPrefix& prefix) const {
  using R = PrefixResolution<CommitId>;
  R acc = R::no_match();
  for_each_segment([&](const CommitIndexSegment& s) {
    R r = s.resolve_commit_id_prefix(prefix);
    // An ambiguous segment answer, or a second single match, makes the whole result ambiguous and
    // stops the walk. A first single match replaces no-match.
    if (r.kind() == R::Kind::kAmbiguousMatch ||
        (r.kind() == R::Kind::kSingleMatch && acc.kind() == R::Kind::kSingleMatch)) {
      acc = R::ambiguous_match();
    } else if (acc.kind() == R::Kind::kNoMatch) {
      acc = std::move(r);
    }
    return acc.kind() != R::Kind::kAmbiguousMatch;
  });
  return acc;
}

PrefixResolution<std::pair<ChangeId, GlobalPositions>> CompositeCommitIndex::resolve_change_id_prefix(
    const HexPrefix& prefix) const {
  using R = PrefixResolution<std::pair<ChangeId, GlobalPositions>>;
  using Kind = PrefixResolution<std::pair<ChangeId, LocalPositions>>::Kind;
  std::optional<std::pair<ChangeId, GlobalPositions>> acc;
  bool ambiguous = false;
  for_each_segment([&](const CommitIndexSegment& s) {
    auto r = s.resolve_change_id_prefix(prefix);
    if (r.kind() == Kind::kNoMatch) return true;
    if (r.kind() == Kind::kAmbiguousMatch) {
      ambiguous = true;
      return false;
    }
    auto [change_id, locals] = std::move(r).value();
    // Matches in several segments stay a single match only if they share one change id. Their
    // positions are then gathered together.
    if (acc && acc->first != change_id) {
      ambiguous = true;
      return false;
    }
    if (!acc) acc.emplace(std::move(change_id), GlobalPositions{});
    // Each segment's local positions are appended in reverse order and converted to global
    // positions.
    for (auto it = locals.end(); it != locals.begin();) {
      --it;
      acc->second.push_back(GlobalCommitPosition{s.num_parent_commits() + it->value});
    }
    return true;
  });
  if (ambiguous) return R::ambiguous_match();
  if (!acc) return R::no_match();
  return R::single_match(std::move(*acc));
}

}  // namespace vz_lib::default_index
