/*
 * Implements the default index types on top of a CompositeIndex. Its newest commit segment is
 * either a shared readonly segment or an in-memory mutable segment held behind a shared pointer.
 * Each query builds a CompositeCommitIndex over that top segment on every call and delegates to
 * it. A readonly index starts a modification by stacking a fresh incremental mutable segment on
 * its readonly top. The mutable index then grows through add_commit or merge_in, which also extend
 * the changed-path index when it is enabled and covers every commit present before the call.
 */
#include "default_index/indexes.h"

#include "default_index/change_id_index.h"
#include "default_index/collect_changed_paths.h"
#include "default_index/revset_engine.h"
#include "default_index/revset_impl.h"
#include "util/invariant.h"
#include "vz_lib/commit.h"
#include "vz_lib/error_value.h"

namespace vz_lib::default_index {

// --- CompositeIndex ----------------------------------------------------------------

const CommitIndexSegment& CompositeIndex::top_segment() const {
  if (const auto* ro = std::get_if<ReadonlySegmentPtr>(&commits_)) return **ro;
  return *std::get<std::shared_ptr<MutableCommitIndexSegment>>(commits_);
}

// Fails the invariant when the top is a readonly segment, so only an index built from a
// MutableCommitIndexSegment may call this.
MutableCommitIndexSegment* CompositeIndex::mutable_top() const {
  const auto* m = std::get_if<std::shared_ptr<MutableCommitIndexSegment>>(&commits_);
  if (m == nullptr) invariant_failed("must have mutable");
  return m->get();
}

MutableCommitIndexSegment CompositeIndex::take_mutable_top() {
  // Moves the segment out of the shared object, so handles made by share() still refer to that
  // same, now moved-from, segment.
  MutableCommitIndexSegment* top = mutable_top();
  return std::move(*top);
}

index::IndexResult<size_t> CompositeIndex::shortest_unique_commit_id_prefix_len(const CommitId& id) const {
  // Each query builds a fresh CompositeCommitIndex view over the current top segment and forwards
  // to it.
  return commits().shortest_unique_commit_id_prefix_len(id);
}

index::IndexResult<PrefixResolution<CommitId>> CompositeIndex::resolve_commit_id_prefix(
    const HexPrefix& prefix) const {
  return commits().resolve_commit_id_prefix(prefix);
}

index::IndexResult<bool> CompositeIndex::has_id(const CommitId& id) const { return commits().has_id(id); }

index::IndexResult<bool> CompositeIndex::is_ancestor(const CommitId& ancestor, const CommitId& descendant) const {
  return commits().is_ancestor(ancestor, descendant);
}

index::IndexResult<std::vector<CommitId>> CompositeIndex::common_ancestors(std::span<const CommitId> set1,
                                                                           std::span<const CommitId> set2) const {
  return commits().common_ancestors(set1, set2);
}

// Heads over every commit in the index, with no candidate list involved.
index::IndexResult<std::vector<CommitId>> CompositeIndex::all_heads_for_gc() const { return commits().all_heads(); }

index::IndexResult<std::vector<CommitId>> CompositeIndex::heads(std::span<const CommitId> candidates) const {
  return commits().heads(candidates);
}

index::IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> CompositeIndex::changed_paths_in_commit(
    const CommitId& id) const {
  const auto pos = commits().commit_id_to_pos(id);
  // An id the index does not hold gives an empty optional, not an error.
  if (!pos) return std::nullopt;
  return changed_paths_->changed_paths(*pos);
}

std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> CompositeIndex::evaluate_revset(
    const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>& store) const {
  // The handle is made before evaluation so the context's reference points at the shared object.
  // Moving the shared_ptr into RevsetImpl afterwards does not move that object, so the reference
  // stays valid for the evaluated set.
  std::shared_ptr<const CompositeIndex> shared = share();
  auto inner = EvaluationContext(store, *shared).evaluate(expression);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return std::make_unique<RevsetImpl>(std::move(*inner), std::move(shared));
}

// --- DefaultReadonlyIndex --------------------------------------------------------

std::unique_ptr<index::ChangeIdIndex> DefaultReadonlyIndex::change_id_index(std::span<const CommitId> heads) const {
  return std::make_unique<ChangeIdIndexImpl>(*segment(), segment(), heads);
}

std::unique_ptr<index::MutableIndex> DefaultReadonlyIndex::start_modification() const {
  return start_default_modification();
}

std::unique_ptr<DefaultMutableIndex> DefaultReadonlyIndex::start_default_modification() const {
  const ReadonlySegmentPtr* top = index_.readonly_top();
  if (top == nullptr) invariant_failed("must have readonly");
  CompositeChangedPathIndex changed_paths = index_.changed_path_index();
  // A changed-path index that has a start position but no mutable segment gets an empty one, so
  // paths for commits added during the modification have a place to go.
  if (changed_paths.start_commit_pos && !changed_paths.mutable_segment) {
    changed_paths.mutable_segment.emplace();
  }
  // The new mutable segment takes the readonly top as its parent segment.
  return std::make_unique<DefaultMutableIndex>(MutableCommitIndexSegment::incremental(*top),
                                               std::move(changed_paths));
}

// --- DefaultMutableIndex -----------------------------------------------------------

std::unique_ptr<DefaultMutableIndex> DefaultMutableIndex::full(size_t commit_id_length, size_t change_id_length) {
  return std::make_unique<DefaultMutableIndex>(MutableCommitIndexSegment::full(commit_id_length, change_id_length),
                                               CompositeChangedPathIndex{});
}

std::unique_ptr<index::ChangeIdIndex> DefaultMutableIndex::change_id_index(std::span<const CommitId> heads) const {
  return std::make_unique<ChangeIdIndexImpl>(segment(), nullptr, heads);
}

backend::BackendResult<void> DefaultMutableIndex::add_commit_or_backend_error(const commit::Commit& commit) {
  // The count before adding tells whether the commit was new and whether the changed-path index
  // had caught up with every earlier commit.
  const uint32_t before = num_commits();
  segment().add_commit_data(commit.id(), commit.change_id(), commit.parent_ids());
  CompositeChangedPathIndex& changed_paths = index_.changed_path_index();
  // No paths are computed when the count did not grow, when changed paths are disabled, or when
  // they do not cover every commit before this one.
  if (num_commits() == before || !changed_paths.enabled() || !changed_paths.up_to_date(before)) return {};
  auto paths = collect_changed_paths(index_, commit);
  // On failure the commit data stays in the segment, but it gets no changed paths.
  if (!paths) return std::unexpected(std::move(paths.error()));
  changed_paths.add_changed_paths(std::move(*paths));
  return {};
}

index::IndexResult<void> DefaultMutableIndex::add_commit(const commit::Commit& commit) {
  auto added = add_commit_or_backend_error(commit);
  // Backend errors are wrapped as an IndexError of the other kind.
  if (!added) return std::unexpected(index::IndexError::other(added.error().to_error()));
  return {};
}

index::IndexResult<void> DefaultMutableIndex::merge_in(const index::ReadonlyIndex& other_index) {
  const auto* other = dynamic_cast<const DefaultReadonlyIndex*>(&other_index);
  // Only a default readonly index can be merged in; any other type fails an invariant.
  if (other == nullptr) invariant_failed("index to merge in must be a DefaultReadonlyIndex");
  MutableCommitIndexSegment& own = segment();
  const ReadonlySegmentPtr* other_top = other->composite().readonly_top();
  if (other_top == nullptr) invariant_failed("must have readonly");
  const uint32_t before = num_commits();
  CompositeChangedPathIndex& changed_paths = index_.changed_path_index();
  // Captured before copying, since the check depends on the commit count before the merge.
  const bool paths_up_to_date = changed_paths.enabled() && changed_paths.up_to_date(before);

  std::vector<const ReadonlyCommitIndexSegment*> to_copy;
  const ReadonlyCommitIndexSegment* mine = own.parent_file().get();
  const ReadonlyCommitIndexSegment* theirs = other_top->get();
  // Walks the other index's segment chain against this index's parent chain, matching by commit
  // count. The side with more commits steps to its parent, and any of their segments passed over
  // are queued to copy. Equal counts with equal names mark a shared ancestor, and the walk stops
  // there. Example: ours A(10)->B(5), theirs C(12)->A(10): C is queued, then A meets A and the
  // walk stops with only C to copy.
  while (theirs != nullptr) {
    if (mine == nullptr || theirs->num_commits() > mine->num_commits()) {
      to_copy.push_back(theirs);
      theirs = theirs->parent_file().get();
    } else if (mine->num_commits() > theirs->num_commits()) {
      mine = mine->parent_file().get();
    } else if (mine->name() == theirs->name()) {
      break;
    } else {
      to_copy.push_back(theirs);
      theirs = theirs->parent_file().get();
      mine = mine->parent_file().get();
    }
  }
  // Copies in reverse queue order, from the segment nearest the shared ancestor up to their
  // newest.
  for (auto it = to_copy.rbegin(); it != to_copy.rend(); ++it) own.add_commits_from(**it);

  const uint32_t after = num_commits();
  // Paths are copied only when the index had caught up before the merge and the merge added
  // commits.
  if (!paths_up_to_date || after == before) return {};
  const CompositeCommitIndex own_commits(own);
  const CompositeCommitIndex other_commits(**other_top);
  const CompositeChangedPathIndex& other_paths = other->composite().changed_path_index();
  // Each new position is mapped by commit id to its position in the other index, whose changed
  // paths are reused instead of computed.
  for (uint32_t pos = before; pos < after; ++pos) {
    const CommitId id = own_commits.entry_by_pos(GlobalCommitPosition{pos}).commit_id();
    auto other_pos = other_commits.commit_id_to_pos(id);
    if (!other_pos) invariant_failed("merged commit is in the other index");
    auto paths = other_paths.changed_paths(*other_pos);
    // Stops at the first commit the other index has no paths for, so no later position gets paths
    // either.
    if (!paths) break;
    changed_paths.add_changed_paths(std::move(*paths));
  }
  return {};
}

}  // namespace vz_lib::default_index
