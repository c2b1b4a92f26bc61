/*
 * Computes commit sets over the default index by translating commit ids into global positions and
 * walking them with position heaps, which yield positions from highest to lowest, so every result
 * comes out newest first. A walk step takes the top position and moves on to its parents, so each
 * commit is visited after all of its descendants in the walk. ancestors_down_to bounds such a walk
 * by a lowest position, and the public functions combine it with a second heap or a set of already
 * found positions. default_index_of is the entry point that turns a generic index into the default
 * one these functions require.
 */
#include "repo/index_sets.h"

#include <algorithm>
#include <unordered_set>

#include "default_index/indexes.h"

namespace vz_lib::repo::index_sets {

namespace {

using default_index::CompositeCommitIndex;
using default_index::GlobalCommitPosition;
using default_index::PositionHeap;

// Keeps the order and any duplicates of `ids`, one position per id.
std::vector<GlobalCommitPosition> positions(const CompositeCommitIndex& commits, std::span<const CommitId> ids) {
  std::vector<GlobalCommitPosition> out;
  out.reserve(ids.size());
  for (const CommitId& id : ids) out.push_back(commits.indexed_pos(id));
  return out;
}

// Every position reachable from `heads` down to `lowest` (included), in
// descending order, each once.
std::vector<GlobalCommitPosition> ancestors_down_to(const CompositeCommitIndex& commits,
                                                    std::vector<GlobalCommitPosition> heads,
                                                    GlobalCommitPosition lowest) {
  // The heap starts with every head at once, so shared ancestors of several heads come up in one
  // walk rather than one walk per head.
  PositionHeap heap(std::move(heads));
  std::vector<GlobalCommitPosition> out;
  // Parents sit below their children, so once the top is below `lowest` nothing left in the heap
  // can reach it; with lowest 5 and a top of 4 the walk stops.
  while (!heap.empty() && heap.top() >= lowest) {
    const GlobalCommitPosition pos = heap.top();
    out.push_back(pos);
    // Moves the walk from `pos` to its parents so they come up later in descending order.
    default_index::shift_to_parents(heap, pos, commits.entry_by_pos(pos).parent_positions());
  }
  return out;
}

}  // namespace

backend::BackendResult<const default_index::CompositeIndex*> default_index_of(const index::Index& index) {
  // dynamic_cast yields null for any other index implementation; the returned pointer borrows
  // `index` and lives only as long as it does.
  const auto* composite = dynamic_cast<const default_index::CompositeIndex*>(&index);
  if (!composite) return std::unexpected(backend::BackendError::other("Commit sets need the default index"));
  return composite;
}

std::vector<std::pair<CommitId, ChangeId>> range(const default_index::CompositeIndex& index,
                                                 std::span<const CommitId> wanted,
                                                 std::span<const CommitId> unwanted) {
  // `want` holds the frontier of wanted ancestors and `skip` the frontier of unwanted ones; both
  // only move downward.
  const CompositeCommitIndex commits = index.commits();
  PositionHeap want(positions(commits, wanted));
  PositionHeap skip(positions(commits, unwanted));
  std::vector<std::pair<CommitId, ChangeId>> out;
  while (!want.empty()) {
    const GlobalCommitPosition pos = want.top();
    // When `pos` is reached from the unwanted side it is dropped without pushing its parents,
    // because every parent of an unwanted ancestor is unwanted too; all heap copies of `pos` go
    // with it.
    if (commits.shift_to_parents_until(skip, pos)) {
      want.pop_with_duplicates();
      continue;
    }
    const auto entry = commits.entry_by_pos(pos);
    out.emplace_back(entry.commit_id(), entry.change_id());
    default_index::shift_to_parents(want, pos, entry.parent_positions());
  }
  return out;
}

std::vector<CommitId> descendants(const default_index::CompositeIndex& index, std::span<const CommitId> roots,
                                  std::span<const CommitId> heads) {
  // Also needed because min_element on an empty range would return end, which the next lines
  // dereference.
  if (roots.empty()) return {};
  const CompositeCommitIndex commits = index.commits();
  std::vector<GlobalCommitPosition> root_pos = positions(commits, roots);
  // No commit below the lowest root can descend from a root, so the walk stops there.
  const GlobalCommitPosition lowest = *std::min_element(root_pos.begin(), root_pos.end());
  std::vector<GlobalCommitPosition> starts = positions(commits, heads);
  // Roots join the starting heads so that each root is in `reachable` even when it is not an
  // ancestor of `heads`.
  starts.insert(starts.end(), root_pos.begin(), root_pos.end());
  std::vector<GlobalCommitPosition> reachable = ancestors_down_to(commits, std::move(starts), lowest);
  std::unordered_set<GlobalCommitPosition> found(root_pos.begin(), root_pos.end());
  // Ascending: every parent is decided before its children.
  for (auto it = reachable.rbegin(); it != reachable.rend(); ++it) {
    if (found.contains(*it)) continue;
    for (GlobalCommitPosition parent : commits.entry_by_pos(*it).parent_positions()) {
      if (found.contains(parent)) {
        found.insert(*it);
        break;
      }
    }
  }
  std::vector<CommitId> out;
  // Walking `reachable` forward again restores newest-first order for the output.
  for (GlobalCommitPosition pos : reachable) {
    if (found.contains(pos)) out.push_back(commits.entry_by_pos(pos).commit_id());
  }
  return out;
}

std::vector<CommitId> ancestors_among(const default_index::CompositeIndex& index,
                                      std::span<const CommitId> candidates, std::span<const CommitId> heads) {
  if (candidates.empty()) return {};
  const CompositeCommitIndex commits = index.commits();
  std::vector<GlobalCommitPosition> wanted = positions(commits, candidates);
  // Sorting descending and removing duplicates lets one heap walk move steadily downward:
  // candidates at 3, 8, 8 become 8, 3.
  std::sort(wanted.begin(), wanted.end(), std::greater<>());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  PositionHeap heap(positions(commits, heads));
  std::vector<CommitId> out;
  for (GlobalCommitPosition pos : wanted) {
    // The heap is advanced only to `pos`, so a later, lower candidate continues from where this
    // one stopped.
    if (commits.shift_to_parents_until(heap, pos)) out.push_back(commits.entry_by_pos(pos).commit_id());
  }
  return out;
}

}  // namespace vz_lib::repo::index_sets
