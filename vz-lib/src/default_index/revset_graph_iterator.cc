/*
 * Builds each member's edge list for a graph walk by pulling member positions from the input, in
 * descending order, into a look-ahead buffer and following the member's parents. A parent found in
 * the buffer gives an edge straight away. A parent outside the set contributes that outside
 * commit's own edges. Those edges are worked out with an explicit stack, each commit only after
 * its outside parents, and are kept in a position-keyed cache. pull_until must run before
 * is_member for a position to be answered correctly. next drops cache entries above the current
 * member and can prune edges implied by other edges.
 */
#include "default_index/revset_graph_iterator.h"

#include <algorithm>

#include "default_index/bit_set.h"
#include "default_index/indexes.h"

namespace vz_lib::default_index {
namespace {

// True when at least one edge leads to a member; a list holding only missing edges counts as
// leading nowhere.
bool has_non_missing(const std::vector<PositionEdge>& edges) {
  return std::any_of(edges.begin(), edges.end(), [](const PositionEdge& e) { return e.kind != GraphEdgeKind::kMissing; });
}

}  // namespace

// Searches only from `front_` on, with std::greater because the buffer is descending.
bool RevsetGraphWalk::is_member(GlobalCommitPosition pos) const {
  return std::binary_search(look_ahead_.begin() + static_cast<ptrdiff_t>(front_), look_ahead_.end(), pos,
                            std::greater<>());
}

std::expected<void, RevsetEvaluationError> RevsetGraphWalk::pull_until(const CompositeIndex& index,
                                                                       GlobalCommitPosition pos) {
  // Stops once the lowest pulled position reaches `pos` or the input ends. Since the input is
  // descending, every member at or above `pos` is then in the buffer.
  while (lowest_pulled_ > pos) {
    auto item = input_->next(index);
    if (!item) break;
    if (!*item) return std::unexpected(std::move(item->error()));
    look_ahead_.push_back(**item);
    lowest_pulled_ = **item;
  }
  return {};
}

std::expected<std::optional<EdgeList>, RevsetEvaluationError> RevsetGraphWalk::outside_parent_edges(
    const CompositeIndex& index, GlobalCommitPosition parent, std::vector<GlobalCommitPosition>* pending) {
  // Without `pending` (the call from next), the outside parent's edges are worked out on the spot,
  // so this path always returns a list.
  if (pending == nullptr) {
    auto external = edges_from_external_commit(index, parent);
    if (!external) return std::unexpected(std::move(external.error()));
    return std::optional<EdgeList>(std::move(*external));
  }
  if (auto it = edge_cache_.find(parent); it != edge_cache_.end()) return std::optional<EdgeList>(it->second);
  // The parent is not a member and pull_until has run. If members were pulled below it, its own
  // edges are still needed, so it is queued. Otherwise the input ended above it, and the null list
  // says no member lies below.
  if (parent >= lowest_pulled_) {
    pending->push_back(parent);
    return std::nullopt;
  }
  return std::optional<EdgeList>(EdgeList());
}

std::expected<std::optional<std::vector<PositionEdge>>, RevsetEvaluationError> RevsetGraphWalk::edges_of_parents(
    const CompositeIndex& index, GlobalCommitPosition pos, GraphEdgeKind member_kind,
    std::vector<GlobalCommitPosition>* pending) {
  const ParentPositions parents = index.commits().entry_by_pos(pos).parent_positions();
  std::vector<PositionEdge> edges;
  // With one parent, the outside parent's list is reused as it stands, with no dedup or pruning. A
  // null or all-missing list becomes a single missing edge to the parent itself.
  if (parents.size() == 1) {
    const GlobalCommitPosition p = parents[0];
    if (auto pulled = pull_until(index, p); !pulled) return std::unexpected(std::move(pulled.error()));
    if (is_member(p)) return std::vector<PositionEdge>{{p, member_kind}};
    auto found = outside_parent_edges(index, p, pending);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::nullopt;
    const EdgeList& list = **found;
    if (list && has_non_missing(*list)) return *list;
    return std::vector<PositionEdge>{{p, GraphEdgeKind::kMissing}};
  }
  // Keeps inherited targets unique across parents: two outside parents that both lead to member 12
  // yield one edge to 12.
  PositionsBitSet known = PositionsBitSet::with_max_pos(pos);
  bool complete = true;
  for (GlobalCommitPosition p : parents) {
    if (auto pulled = pull_until(index, p); !pulled) return std::unexpected(std::move(pulled.error()));
    if (is_member(p)) {
      edges.push_back({p, member_kind});
      continue;
    }
    auto found = outside_parent_edges(index, p, pending);
    if (!found) return std::unexpected(std::move(found.error()));
    // Keeps going so that every outstanding parent lands in `pending` at once, and the caller's
    // stack handles them all before this commit is retried.
    if (!*found) {
      complete = false;
      continue;
    }
    const EdgeList& list = **found;
    if (list && has_non_missing(*list)) {
      for (const PositionEdge& e : *list) {
        if (!known.test_and_set(e.target)) edges.push_back(e);
      }
    } else {
      edges.push_back({p, GraphEdgeKind::kMissing});
    }
  }
  if (!complete) return std::nullopt;
  if (prune_) remove_transitive_edges(index, edges);
  return edges;
}

std::expected<EdgeList, RevsetEvaluationError> RevsetGraphWalk::edges_from_external_commit(
    const CompositeIndex& index, GlobalCommitPosition pos) {
  // An explicit stack replaces recursion. A commit stays on the stack until all its outside
  // parents are cached; then its edges are cached and it is popped. Member edges found here are
  // kIndirect.
  std::vector<GlobalCommitPosition> stack{pos};
  while (!stack.empty()) {
    const GlobalCommitPosition top = stack.back();
    if (edge_cache_.contains(top)) {
      stack.pop_back();
      continue;
    }
    std::vector<GlobalCommitPosition> pending;
    auto edges = edges_of_parents(index, top, GraphEdgeKind::kIndirect, &pending);
    if (!edges) return std::unexpected(std::move(edges.error()));
    if (!*edges) {
      stack.insert(stack.end(), pending.begin(), pending.end());
      continue;
    }
    stack.pop_back();
    edge_cache_[top] = std::make_shared<const std::vector<PositionEdge>>(std::move(**edges));
  }
  // The loop ends only after `pos` is cached, so at() finds it.
  return edge_cache_.at(pos);
}

void RevsetGraphWalk::remove_transitive_edges(const CompositeIndex& index, std::vector<PositionEdge>& edges) const {
  // With only direct and missing edges, nothing is pruned.
  if (std::none_of(edges.begin(), edges.end(), [](const PositionEdge& e) { return e.kind == GraphEdgeKind::kIndirect; })) {
    return;
  }
  // The span of non-missing targets bounds the walk, since nothing below `min` can be a target.
  GlobalCommitPosition min{UINT32_MAX};
  GlobalCommitPosition max{0};
  for (const PositionEdge& e : edges) {
    if (e.kind == GraphEdgeKind::kMissing) continue;
    min = std::min(min, e.target);
    max = std::max(max, e.target);
  }
  const CompositeCommitIndex commits = index.commits();
  PositionsBitSet initial = PositionsBitSet::with_max_pos(max);
  PositionsBitSet visited = PositionsBitSet::with_max_pos(max);
  std::vector<GlobalCommitPosition> stack;
  uint32_t lowest_generation = UINT32_MAX;
  // Steps to a commit's ancestors: through its cached edges when it has them, which jump straight
  // to its nearest members, and through its raw parents otherwise.
  const auto push_successors = [&](GlobalCommitPosition q) {
    if (auto it = edge_cache_.find(q); it != edge_cache_.end()) {
      for (const PositionEdge& e : *it->second) {
        if (e.kind != GraphEdgeKind::kMissing && e.target >= min) stack.push_back(e.target);
      }
    } else {
      for (GlobalCommitPosition p : commits.entry_by_pos(q).parent_positions()) {
        if (p >= min) stack.push_back(p);
      }
    }
  };
  for (const PositionEdge& e : edges) {
    if (e.kind == GraphEdgeKind::kMissing) continue;
    initial.set(e.target);
    // Every commit on a path from one target down to another has a generation no lower than the
    // lower target's, so commits below the lowest target generation are cut off.
    lowest_generation = std::min(lowest_generation, commits.entry_by_pos(e.target).generation_number());
    push_successors(e.target);
  }
  while (!stack.empty()) {
    const GlobalCommitPosition q = stack.back();
    stack.pop_back();
    // A commit is marked when first reached, so a target met in another target's ancestry ends up
    // visited but is not expanded. For example, with edges to 10 and 5 where 5 is an ancestor of
    // 10, the walk from 10 reaches 5 and the edge to 5 is dropped.
    if (visited.test_and_set(q)) continue;
    if (initial.get(q)) continue;
    if (commits.entry_by_pos(q).generation_number() < lowest_generation) continue;
    push_successors(q);
  }
  // Missing edges are kept whatever the walk found.
  std::erase_if(edges, [&](const PositionEdge& e) { return e.kind != GraphEdgeKind::kMissing && visited.get(e.target); });
}

std::optional<std::expected<std::pair<GlobalCommitPosition, std::vector<PositionEdge>>, RevsetEvaluationError>>
RevsetGraphWalk::next(const CompositeIndex& index) {
  // Pulls a single member when the buffer is used up; if the input ends here, the walk ends.
  if (front_ == look_ahead_.size()) {
    auto item = input_->next(index);
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(std::move(item->error()));
    look_ahead_.push_back(**item);
    lowest_pulled_ = **item;
  }
  const GlobalCommitPosition member = look_ahead_[front_++];
  // Once more than 1024 members and over half the buffer lie behind the front, the emitted prefix
  // is dropped. This stops the buffer growing with the whole set while keeping the shift
  // amortized.
  if (front_ > 1024 && front_ * 2 > look_ahead_.size()) {
    look_ahead_.erase(look_ahead_.begin(), look_ahead_.begin() + static_cast<ptrdiff_t>(front_));
    front_ = 0;
  }
  // Later lookups reach only parents of members at or below this one, so cache entries above it
  // are no longer needed.
  edge_cache_.erase(edge_cache_.upper_bound(member), edge_cache_.end());
  // Without `pending`, the result is always present, which is why ** is applied unchecked.
  auto edges = edges_of_parents(index, member, GraphEdgeKind::kDirect, nullptr);
  if (!edges) return std::unexpected(std::move(edges.error()));
  return std::pair{member, std::move(**edges)};
}

}  // namespace vz_lib::default_index
