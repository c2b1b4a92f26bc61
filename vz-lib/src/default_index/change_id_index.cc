/*
 * Resolves change-id prefixes against a stack of commit index segments and marks each matching
 * commit visible or hidden, by reachability from the heads given at construction. The constructor
 * marks the head positions in an ancestors bit set. resolve_prefix then extends that set under the
 * mutex only as deep as the last matching position, so the reachability work done so far is kept
 * and shared across calls.
 */
#include "default_index/change_id_index.h"

namespace vz_lib::default_index {

ChangeIdIndexImpl::ChangeIdIndexImpl(const CommitIndexSegment& top, ReadonlySegmentPtr keep,
                                     std::span<const CommitId> heads)
    : keep_(std::move(keep)), top_(&top), reachable_(top.num_commits()) {
  const CompositeCommitIndex commits(top);
  for (const CommitId& head : heads) reachable_.mark_head(commits.indexed_pos(head));
}

index::IndexResult<PrefixResolution<index::ResolvedChangeTargets>> ChangeIdIndexImpl::resolve_prefix(
    const HexPrefix& prefix) const {
  using R = PrefixResolution<index::ResolvedChangeTargets>;
  const CompositeCommitIndex commits(*top_);
  auto found = commits.resolve_change_id_prefix(prefix);
  if (found.kind() == decltype(found)::Kind::kNoMatch) return R::no_match();
  if (found.kind() == decltype(found)::Kind::kAmbiguousMatch) return R::ambiguous_match();
  const GlobalPositions positions = std::move(found).value().second;
  index::ResolvedChangeTargets targets;
  // The lock covers both the visit and the is_marked reads, because every call extends the same
  // mutable reachable_ set.
  std::lock_guard lock(mutex_);
  reachable_.visit_until(commits, positions.back());
  for (GlobalCommitPosition pos : positions) {
    targets.targets.emplace_back(commits.entry_by_pos(pos).commit_id(),
                                 reachable_.is_marked(pos) ? index::ResolvedChangeState::kVisible
                                                           : index::ResolvedChangeState::kHidden);
  }
  return R::single_match(std::move(targets));
}

index::IndexResult<size_t> ChangeIdIndexImpl::shortest_unique_prefix_len(const ChangeId& id) const {
  return CompositeCommitIndex(*top_).shortest_unique_change_id_prefix_len(id);
}

}  // namespace vz_lib::default_index
