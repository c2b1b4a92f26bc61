// Walks over a directed acyclic graph whose edges are found on demand: the
// walk asks the caller for the neighbours (parents) of each node it reaches,
// as it reaches it, and never loads the graph whole. In the engine the graph
// is the operation log, ordered by end time.
//
// Every walk is generic over:
//   T   the node: ordered (the greatest node is expanded first) and movable;
//   ID  its id: hashable, equality-comparable and cheap to copy;
//   E   the error of the caller's neighbour function.
// and driven by functions the caller passes:
//   id_fn(const T&) -> ID
//   neighbors_fn(const T&) -> std::vector<std::expected<T, E>>  (lazy, chunked, dfs)
//                          -> std::expected<std::vector<T>, E>  (closest_common_nodes, heads)
//   cycle_fn(T) -> E   called with a node that proves the graph cyclic; the
//                      walk hands its error out and ends.
//
// The engine is synchronous: a neighbour request completes before it
// returns, and the lazy walks are pull iterators that may be dropped after
// any item. Nothing is read before the first item is asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <string_view>
#include <vector>

namespace vz_lib {
// Stops the process on a broken invariant (util/invariant.h).
[[noreturn]] void invariant_failed(std::string_view message);
}  // namespace vz_lib

namespace vz_lib::dag_walk_async {

template <typename T, typename E>
using NodeResult = std::expected<T, E>;

// The part of the graph one look-ahead expanded: every expanded node by id,
// the ids of each one's neighbours in neighbour-function order, and the
// single node left unexpanded where all open paths met (if any).
template <typename T, typename ID>
struct LookAhead {
  std::unordered_map<ID, T> nodes;
  std::unordered_map<ID, std::vector<ID>> neighbors;
  std::optional<T> remainder;
};

// Expands the greatest queued node until a single queued entry is left (a
// node queued by two children counts twice); once a node without neighbours
// has been reached, until the queue is empty. The first neighbour error ends
// it with that error.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn>
std::expected<LookAhead<T, ID>, E> look_ahead_sub_graph(std::vector<T> start, IdFn& id_fn,
                                                        NeighborsFn& neighbors_fn) {
  LookAhead<T, ID> out;
  std::vector<T> heap = std::move(start);
  std::make_heap(heap.begin(), heap.end());
  bool reached_root = false;
  while (heap.size() > 1 || out.nodes.empty() || reached_root) {
    if (heap.empty()) break;
    std::pop_heap(heap.begin(), heap.end());
    T node = std::move(heap.back());
    heap.pop_back();
    ID id = id_fn(node);
    if (out.nodes.contains(id)) continue;
    std::vector<NodeResult<T, E>> neighbors = neighbors_fn(node);
    if (neighbors.empty()) reached_root = true;
    std::vector<ID> neighbor_ids;
    neighbor_ids.reserve(neighbors.size());
    for (auto& neighbor : neighbors) {
      if (!neighbor) return std::unexpected(std::move(neighbor.error()));
      neighbor_ids.push_back(id_fn(*neighbor));
      heap.push_back(std::move(*neighbor));
      std::push_heap(heap.begin(), heap.end());
    }
    out.nodes.emplace(id, std::move(node));
    out.neighbors.emplace(std::move(id), std::move(neighbor_ids));
  }
  if (heap.size() > 1) invariant_failed("order of remainder shouldn't matter");
  if (!heap.empty()) {
    ID id = id_fn(heap.front());
    // A last copy of a node this look-ahead expanded already is no remainder.
    if (!out.nodes.contains(id)) {
      for (auto& [_, ids] : out.neighbors) std::erase(ids, id);
      out.remainder = std::move(heap.front());
    }
  }
  return out;
}

// The ids reachable from `start_ids` through `neighbors_of(id)` (a list of
// ids), parents before children, by depth-first post-order; the last start
// id and each node's last neighbour are explored first. A cycle ends the sort
// with on_cycle(id).
template <typename ID, typename E, typename NeighborsOf, typename OnCycle>
std::expected<std::vector<ID>, E> topo_order_forward(const std::vector<ID>& start_ids, NeighborsOf&& neighbors_of,
                                                     OnCycle&& on_cycle) {
  std::vector<std::pair<ID, bool>> stack;
  stack.reserve(start_ids.size());
  for (const ID& id : start_ids) stack.emplace_back(id, false);
  std::unordered_set<ID> in_progress;
  std::unordered_set<ID> done;
  std::vector<ID> out;
  while (!stack.empty()) {
    auto [id, expanded] = std::move(stack.back());
    stack.pop_back();
    if (done.contains(id)) continue;
    if (!expanded) {
      if (!in_progress.insert(id).second) return std::unexpected(on_cycle(id));
      const std::vector<ID>& neighbors = neighbors_of(id);
      stack.reserve(stack.size() + neighbors.size() + 1);
      stack.emplace_back(id, true);
      for (const ID& neighbor : neighbors) stack.emplace_back(neighbor, false);
    } else {
      in_progress.erase(id);
      done.insert(id);
      out.push_back(std::move(id));
    }
  }
  return out;
}

namespace detail {

// The forward sort of one look-ahead, over its neighbour map; a cycle hands
// the node, taken out of the node map, to cycle_fn.
template <typename T, typename ID, typename E, typename CycleFn>
std::expected<std::vector<ID>, E> sort_look_ahead(const std::vector<ID>& start_ids, LookAhead<T, ID>& look_ahead,
                                                  CycleFn& cycle_fn) {
  return topo_order_forward<ID, E>(
      start_ids,
      [&](const ID& id) -> const std::vector<ID>& {
        const auto it = look_ahead.neighbors.find(id);
        if (it == look_ahead.neighbors.end()) invariant_failed("neighbour ids of a sorted node are known");
        return it->second;
      },
      [&](const ID& id) -> E {
        auto node = look_ahead.nodes.extract(id);
        if (node.empty()) invariant_failed("a node of a cycle is pending");
        return cycle_fn(std::move(node.mapped()));
      });
}

}  // namespace detail

// The state of the lazy reverse-topological walk: the nodes still to be
// expanded, the results computed but not handed out (handed out from the
// END), and the ids handed out so far.
template <typename T, typename ID, typename E>
class TopoOrderReverseLazyInner {
 public:
  // Appends the successful start results; at the first error the start list
  // is emptied and the error goes to the FRONT of the pending results, to be
  // handed out after everything already pending.
  void extend(std::vector<NodeResult<T, E>> items) {
    start_.reserve(start_.size() + items.size());
    for (auto& item : items) {
      if (!item) {
        start_.clear();
        pending_.insert(pending_.begin(), NodeResult<T, E>(std::unexpect, std::move(item.error())));
        return;
      }
      start_.push_back(std::move(*item));
    }
  }

  // The next result, or none once the walk has ended.
  template <typename IdFn, typename NeighborsFn, typename CycleFn>
  std::optional<NodeResult<T, E>> next(IdFn& id_fn, NeighborsFn& neighbors_fn, CycleFn& cycle_fn) {
    if (!pending_.empty()) return take_last();
    if (start_.empty()) return std::nullopt;
    if (start_.size() == 1) {
      // A linear stretch: one neighbour request per node handed out.
      T node = std::move(start_.front());
      start_.clear();
      extend(neighbors_fn(node));
      if (!emitted_.insert(id_fn(node)).second) return end_with(cycle_fn(std::move(node)));
      return NodeResult<T, E>(std::move(node));
    }
    std::vector<ID> start_ids;
    start_ids.reserve(start_.size());
    for (const T& node : start_) start_ids.push_back(id_fn(node));
    auto look_ahead = look_ahead_sub_graph<T, ID, E>(std::exchange(start_, {}), id_fn, neighbors_fn);
    if (!look_ahead) return NodeResult<T, E>(std::unexpect, std::move(look_ahead.error()));
    if (look_ahead->remainder) start_.push_back(std::move(*look_ahead->remainder));
    auto sorted = detail::sort_look_ahead<T, ID, E>(start_ids, *look_ahead, cycle_fn);
    if (!sorted) return end_with(std::move(sorted.error()));
    pending_.reserve(sorted->size());
    for (ID& id : *sorted) {
      auto node = look_ahead->nodes.extract(id);
      if (node.empty()) invariant_failed("a sorted node was expanded");
      if (!emitted_.insert(std::move(id)).second) return end_with(cycle_fn(std::move(node.mapped())));
      pending_.push_back(NodeResult<T, E>(std::move(node.mapped())));
    }
    return take_last();
  }

 private:
  NodeResult<T, E> take_last() {
    NodeResult<T, E> item = std::move(pending_.back());
    pending_.pop_back();
    return item;
  }
  // A cycle ends the walk with its error.
  std::optional<NodeResult<T, E>> end_with(E error) {
    start_.clear();
    pending_.clear();
    return NodeResult<T, E>(std::unexpect, std::move(error));
  }

  std::vector<T> start_;
  std::vector<NodeResult<T, E>> pending_;
  std::unordered_set<ID> emitted_;
};

// Every node reachable from the start results, each once, every node before
// its neighbours (reverse topological order). Pull items with next().
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn, typename CycleFn>
class TopoOrderReverseLazy {
 public:
  TopoOrderReverseLazy(std::vector<NodeResult<T, E>> start, IdFn id_fn, NeighborsFn neighbors_fn, CycleFn cycle_fn)
      : id_fn_(std::move(id_fn)), neighbors_fn_(std::move(neighbors_fn)), cycle_fn_(std::move(cycle_fn)) {
    inner_.extend(std::move(start));
  }
  std::optional<NodeResult<T, E>> next() { return inner_.next(id_fn_, neighbors_fn_, cycle_fn_); }

 private:
  TopoOrderReverseLazyInner<T, ID, E> inner_;
  IdFn id_fn_;
  NeighborsFn neighbors_fn_;
  CycleFn cycle_fn_;
};

template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn, typename CycleFn>
TopoOrderReverseLazy<T, ID, E, IdFn, NeighborsFn, CycleFn> topo_order_reverse_lazy(
    std::vector<NodeResult<T, E>> start, IdFn id_fn, NeighborsFn neighbors_fn, CycleFn cycle_fn) {
  return {std::move(start), std::move(id_fn), std::move(neighbors_fn), std::move(cycle_fn)};
}

// One chunk of a reverse-topological walk from the caller's list, which is
// left holding the nodes to continue from. One node: that node, its
// neighbours appended to the list (an error drops the node; neighbours
// appended before it stay). Two or more: one look-ahead, sorted. Keeps no
// state between calls.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn, typename CycleFn>
std::expected<std::vector<T>, E> topo_order_reverse_chunked(std::vector<T>& start, IdFn& id_fn,
                                                            NeighborsFn& neighbors_fn, CycleFn& cycle_fn) {
  std::vector<T> chunk;
  if (start.empty()) return chunk;
  if (start.size() == 1) {
    T node = std::move(start.front());
    start.clear();
    auto neighbors = neighbors_fn(node);
    start.reserve(neighbors.size());
    for (auto& neighbor : neighbors) {
      if (!neighbor) return std::unexpected(std::move(neighbor.error()));
      start.push_back(std::move(*neighbor));
    }
    chunk.push_back(std::move(node));
    return chunk;
  }
  std::vector<ID> start_ids;
  start_ids.reserve(start.size());
  for (const T& node : start) start_ids.push_back(id_fn(node));
  auto look_ahead = look_ahead_sub_graph<T, ID, E>(std::exchange(start, {}), id_fn, neighbors_fn);
  if (!look_ahead) return std::unexpected(std::move(look_ahead.error()));
  if (look_ahead->remainder) start.push_back(std::move(*look_ahead->remainder));
  auto sorted = detail::sort_look_ahead<T, ID, E>(start_ids, *look_ahead, cycle_fn);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  chunk.reserve(sorted->size());
  for (auto it = sorted->rbegin(); it != sorted->rend(); ++it) {
    auto node = look_ahead->nodes.extract(*it);
    if (node.empty()) invariant_failed("a sorted node was expanded");
    chunk.push_back(std::move(node.mapped()));
  }
  return chunk;
}

// Depth-first pre-order over everything reachable from the start results,
// each id once; the stack is popped from its end, so a node's last
// neighbour is visited first. Error items come out as they are popped.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn>
class Dfs {
 public:
  Dfs(std::vector<NodeResult<T, E>> start, IdFn id_fn, NeighborsFn neighbors_fn)
      : stack_(std::move(start)), id_fn_(std::move(id_fn)), neighbors_fn_(std::move(neighbors_fn)) {}

  std::optional<NodeResult<T, E>> next() {
    while (!stack_.empty()) {
      NodeResult<T, E> item = std::move(stack_.back());
      stack_.pop_back();
      if (!item) return item;
      ID id = id_fn_(*item);
      if (visited_.contains(id)) continue;
      auto neighbors = neighbors_fn_(*item);
      for (auto& neighbor : neighbors) stack_.push_back(std::move(neighbor));
      visited_.insert(std::move(id));
      return item;
    }
    return std::nullopt;
  }

 private:
  std::vector<NodeResult<T, E>> stack_;
  std::unordered_set<ID> visited_;
  IdFn id_fn_;
  NeighborsFn neighbors_fn_;
};

template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn>
Dfs<T, ID, E, IdFn, NeighborsFn> dfs(std::vector<NodeResult<T, E>> start, IdFn id_fn, NeighborsFn neighbors_fn) {
  return {std::move(start), std::move(id_fn), std::move(neighbors_fn)};
}

// The closest common ancestors (merge bases) of two sets of nodes, newest
// first; nodes count as their own ancestors. neighbors_fn gives one result
// for a node's whole neighbour list.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn>
std::expected<std::vector<T>, E> closest_common_nodes(std::vector<T> set1, std::vector<T> set2, IdFn& id_fn,
                                                      NeighborsFn& neighbors_fn) {
  constexpr uint8_t kSet1 = 1, kSet2 = 2, kStale = 4;
  std::unordered_map<ID, uint8_t> visited;
  std::set<T> queue;
  for (T& node : set1) {
    visited[id_fn(node)] = kSet1;
    queue.insert(std::move(node));
  }
  for (T& node : set2) {
    visited[id_fn(node)] |= kSet2;
    queue.insert(std::move(node));
  }
  std::vector<std::pair<ID, T>> candidates;
  std::unordered_map<ID, size_t> candidate_index;
  bool reached_root = false;
  while (!queue.empty()) {
    T node = std::move(queue.extract(std::prev(queue.end())).value());
    ID id = id_fn(node);
    const uint8_t state = visited.at(id);
    std::expected<std::vector<T>, E> neighbors = neighbors_fn(node);
    const bool common = (state & (kSet1 | kSet2)) == (kSet1 | kSet2);
    if (common) {
      if (auto it = candidate_index.find(id); it != candidate_index.end()) {
        candidates[it->second].second = std::move(node);
        continue;
      }
      candidate_index.emplace(id, candidates.size());
      candidates.emplace_back(id, std::move(node));
      if (queue.empty() && !reached_root) break;
    }
    if (!neighbors) return std::unexpected(std::move(neighbors.error()));
    const uint8_t pass_on = common ? (kSet1 | kSet2 | kStale) : state;
    for (T& neighbor : *neighbors) {
      visited[id_fn(neighbor)] |= pass_on;
      queue.insert(std::move(neighbor));
    }
    if (neighbors->empty()) reached_root = true;
  }
  std::vector<T> out;
  for (auto& [id, node] : candidates) {
    if ((visited.at(id) & kStale) == 0) out.push_back(std::move(node));
  }
  return out;
}

// The given nodes that are not ancestors of other given nodes (duplicates
// collapse), in no defined order. A breadth-first walk by levels that stops
// once all open paths have met in one node, unless a path has ended.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn>
std::expected<std::vector<T>, E> heads(std::vector<T> nodes, IdFn& id_fn, NeighborsFn& neighbors_fn) {
  std::unordered_map<ID, T> candidates;
  std::vector<T> frontier;
  std::unordered_set<ID> visited;
  for (T& node : nodes) {
    ID id = id_fn(node);
    if (!visited.insert(id).second) continue;
    frontier.push_back(node);
    candidates.emplace(std::move(id), std::move(node));
  }
  bool reached_root = false;
  while (frontier.size() >= 2 || (frontier.size() == 1 && reached_root)) {
    std::vector<T> next;
    for (const T& node : frontier) {
      std::expected<std::vector<T>, E> neighbors = neighbors_fn(node);
      if (!neighbors) return std::unexpected(std::move(neighbors.error()));
      if (neighbors->empty()) reached_root = true;
      for (T& neighbor : *neighbors) next.push_back(std::move(neighbor));
    }
    for (const T& node : next) candidates.erase(id_fn(node));
    frontier.clear();
    for (T& node : next) {
      if (visited.insert(id_fn(node)).second) frontier.push_back(std::move(node));
    }
  }
  std::vector<T> out;
  out.reserve(candidates.size());
  for (auto& [_, node] : candidates) out.push_back(std::move(node));
  return out;
}

// Every node reachable from `start` through neighbours, each once, every
// node after all its children in the walk, choosing among the ready nodes
// the greatest first. The whole graph is discovered first (depth-first);
// the first neighbour error ends the walk, and a cycle ends it with
// cycle_fn(). The result does not depend on the order of `start`.
template <typename T, typename ID, typename E, typename IdFn, typename NeighborsFn, typename CycleFn>
std::expected<std::vector<T>, E> topo_order_reverse_ord(std::vector<T> start, IdFn& id_fn, NeighborsFn& neighbors_fn,
                                                        CycleFn& cycle_fn) {
  struct InnerNode {
    std::optional<T> node;
    size_t num_unemitted_children = 0;
  };
  std::unordered_map<ID, T> head_map;
  std::unordered_map<ID, InnerNode> node_map;
  std::unordered_map<ID, std::vector<ID>> neighbor_map;
  std::vector<T> stack = std::move(start);
  while (!stack.empty()) {
    T node = std::move(stack.back());
    stack.pop_back();
    ID id = id_fn(node);
    if (neighbor_map.contains(id)) continue;
    std::expected<std::vector<T>, E> neighbors = neighbors_fn(node);
    if (!neighbors) return std::unexpected(std::move(neighbors.error()));
    std::vector<ID> neighbor_ids;
    neighbor_ids.reserve(neighbors->size());
    for (T& neighbor : *neighbors) {
      neighbor_ids.push_back(id_fn(neighbor));
      stack.push_back(std::move(neighbor));
    }
    if (auto it = node_map.find(id); it != node_map.end()) {
      it->second.node = std::move(node);
    } else {
      head_map.insert_or_assign(id, std::move(node));
    }
    for (const ID& neighbor_id : neighbor_ids) {
      if (auto it = node_map.find(neighbor_id); it != node_map.end()) {
        ++it->second.num_unemitted_children;
        continue;
      }
      InnerNode inner;
      inner.num_unemitted_children = 1;
      if (auto head = head_map.extract(neighbor_id); !head.empty()) inner.node = std::move(head.mapped());
      node_map.emplace(neighbor_id, std::move(inner));
    }
    neighbor_map.insert_or_assign(std::move(id), std::move(neighbor_ids));
  }
  std::vector<T> queue;
  queue.reserve(head_map.size());
  for (auto& [_, node] : head_map) queue.push_back(std::move(node));
  std::make_heap(queue.begin(), queue.end());
  std::vector<T> out;
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end());
    T node = std::move(queue.back());
    queue.pop_back();
    auto ids = neighbor_map.extract(id_fn(node));
    out.push_back(std::move(node));
    if (ids.empty()) continue;
    for (const ID& neighbor_id : ids.mapped()) {
      auto it = node_map.find(neighbor_id);
      if (it == node_map.end()) continue;
      if (--it->second.num_unemitted_children > 0) continue;
      std::optional<T> ready = std::move(it->second.node);
      node_map.erase(it);
      if (!ready) invariant_failed("a reachable node was expanded");
      queue.push_back(std::move(*ready));
      std::push_heap(queue.begin(), queue.end());
    }
  }
  if (!node_map.empty()) return std::unexpected(cycle_fn());
  return out;
}

}  // namespace vz_lib::dag_walk_async
