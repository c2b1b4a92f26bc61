// The mutable repository's queries, heads, references, rewrite map and its
// hand-over to the transaction's commit.
#include "vz_lib/mutable_repo.h"

#include <algorithm>
#include <unordered_set>

#include "util/invariant.h"
#include "vz_lib/dag_walk_async.h"
#include "vz_lib/error_value.h"
#include "vz_lib/refs.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

namespace {

// Wraps an index error as a backend error of kind "other", so index failures can leave through the
// `BackendResult` returns of `add_head` and `index_commits`.
backend::BackendError index_failure(index::IndexError error) {
  return backend::BackendError::other(to_error_ptr(std::move(error)));
}

// Copies the view's head set into a vector because `change_id_index` takes a list of heads; the
// order is whatever the unordered set iterates.
std::vector<CommitId> head_list(const view::View& view) {
  const auto& heads = view.store_view().head_ids;
  return std::vector<CommitId>(heads.begin(), heads.end());
}

}  // namespace

MutableRepo::MutableRepo(std::shared_ptr<const ReadonlyRepo> base, std::unique_ptr<index::MutableIndex> index,
                         view::View view)
    : base_(std::move(base)), index_(std::move(index)), view_(std::move(view)) {}

// Every edit to heads, bookmarks and working-copy ids in this file goes through this mutable
// record of the view.
op_store::View& MutableRepo::view_record() { return view_.mutable_store_view(); }

// Unlike `ReadonlyRepo`, which builds its change-id index once, each change-id query here builds a
// new index over the current heads. Answers therefore include heads added earlier in the
// transaction.
index::IndexResult<std::optional<index::ResolvedChangeTargets>> MutableRepo::resolve_change_id(
    const ChangeId& change_id) const {
  const std::vector<CommitId> heads = head_list(view_);
  return resolve_change_id_by_prefix(*index_->change_id_index(heads), change_id);
}

index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> MutableRepo::resolve_change_id_prefix(
    const object_id::HexPrefix& prefix) const {
  const std::vector<CommitId> heads = head_list(view_);
  return index_->change_id_index(heads)->resolve_prefix(prefix);
}

index::IndexResult<size_t> MutableRepo::shortest_unique_change_id_prefix_len(const ChangeId& change_id) const {
  const std::vector<CommitId> heads = head_list(view_);
  return index_->change_id_index(heads)->shortest_unique_prefix_len(change_id);
}

// --- Heads -------------------------------------------------------------------------

backend::BackendResult<void> MutableRepo::add_head(const commit::Commit& head) {
  // Adds a commit as a head and keeps the index in step with it.
  auto& heads = view_record().head_ids;
  const auto& parents = head.parent_ids();
  // Fast path when every parent is already a head, for example heads {P} and new C with parent P,
  // which gives {C}. The set stays normalized, so no flag is cleared. A parentless commit also
  // takes this path, because `all_of` over an empty range is true.
  const bool incremental = std::all_of(parents.begin(), parents.end(), [&](const CommitId& p) { return heads.contains(p); });
  if (incremental) {
    if (auto added = index_->add_commit(head); !added) return std::unexpected(index_failure(std::move(added.error())));
    heads.insert(head.id());
    for (const CommitId& p : parents) heads.erase(p);
    return {};
  }
  // Otherwise the commit and any unindexed ancestors are indexed first. Existing heads may now be
  // ancestors of the new one, so the set is marked unnormalized for `normalize_heads` to prune.
  if (auto indexed = index_commits(std::span(&head, 1)); !indexed) return indexed;
  heads.insert(head.id());
  view_.set_heads_normalized(false);
  return {};
}

// Indexes the given commits plus every unindexed ancestor, reading missing parents from the store.
// The result of the ordered walk is consumed from its end, so each commit reaches `add_commit`
// after its parents.
backend::BackendResult<void> MutableRepo::index_commits(std::span<const commit::Commit> commits) {
  using commit::CommitByCommitterTimestamp;
  std::vector<CommitByCommitterTimestamp> start;
  for (const commit::Commit& c : commits) {
    auto known = index_->as_index().has_id(c.id());
    if (!known) return std::unexpected(index_failure(std::move(known.error())));
    // Commits already in the index are not start points; if all are known, the walk starts empty
    // and nothing is added.
    if (!*known) start.push_back({c});
  }
  std::optional<backend::BackendError> failure;
  auto id_fn = [](const CommitByCommitterTimestamp& c) { return c.commit.id(); };
  auto parents_fn =
      [&](const CommitByCommitterTimestamp& c) -> backend::BackendResult<std::vector<CommitByCommitterTimestamp>> {
    std::vector<CommitByCommitterTimestamp> out;
    for (const CommitId& parent : c.commit.parent_ids()) {
      auto known = index_->as_index().has_id(parent);
      if (!known) return std::unexpected(index_failure(std::move(known.error())));
      // An indexed parent ends the walk along that edge, so only the unindexed part of history is
      // read.
      if (*known) continue;
      auto read = c.commit.store().get_commit_async(parent);
      if (!read) return std::unexpected(std::move(read.error()));
      out.push_back({std::move(*read)});
    }
    return out;
  };
  // A cycle in commit parents is treated as impossible and aborts through `invariant_failed`.
  auto cycle_fn = []() -> backend::BackendError { invariant_failed("graph has cycle"); };
  auto ordered = dag_walk_async::topo_order_reverse_ord<CommitByCommitterTimestamp, CommitId, backend::BackendError>(
      std::move(start), id_fn, parents_fn, cycle_fn);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  for (auto it = ordered->rbegin(); it != ordered->rend(); ++it) {
    if (auto added = index_->add_commit(it->commit); !added) {
      return std::unexpected(index_failure(std::move(added.error())));
    }
  }
  return {};
}

// Does nothing while the flag says the heads are normalized.
index::IndexResult<void> MutableRepo::normalize_heads() {
  if (view_.heads_normalized()) return {};
  auto& heads = view_record().head_ids;
  const CommitId& root = store()->root_commit_id();
  // An empty set gets the root. With several heads, the root is dropped as everyone's ancestor,
  // and the index keeps only those not reached by another. Example: {root, A, B} with B descending
  // from A gives {B}.
  if (heads.empty()) heads.insert(root);
  if (heads.size() > 1) {
    heads.erase(root);
    const std::vector<CommitId> candidates(heads.begin(), heads.end());
    auto kept = index_->as_index().heads(candidates);
    if (!kept) return std::unexpected(std::move(kept.error()));
    heads = std::unordered_set<CommitId>(kept->begin(), kept->end());
  }
  view_.set_heads_normalized(true);
  return {};
}

// Replacing the whole view clears the normalized flag, so the next `normalize_heads` or `consume`
// recomputes the heads.
void MutableRepo::set_view(op_store::View view) {
  view_ = view::View(std::move(view));
  view_.set_heads_normalized(false);
}

// --- References ----------------------------------------------------------------------

index::IndexResult<void> MutableRepo::merge_local_bookmark(std::string_view name, const op_store::RefTarget& base,
                                                           const op_store::RefTarget& other) {
  // Three-way merge of the bookmark: the current target against `base` and `other`, with the index
  // answering ancestry questions.
  const op_store::RefTarget current = view_.get_local_bookmark(name);
  auto merged = refs::merge_ref_targets(index_->as_index(), current, base, other);
  if (!merged) return std::unexpected(std::move(merged.error()));
  auto& record = view_record();
  // Each commit the merged target adds becomes a head, so the bookmark never points outside the
  // visible set. Empty terms, the absent sides of a conflict, are skipped.
  for (const auto& term : merged->as_merge().adds()) {
    if (!term) continue;
    record.head_ids.insert(*term);
    view_.set_heads_normalized(false);
  }
  // An absent result deletes the local bookmark. It also deletes every remote-tracking entry of
  // the same name whose target is absent, and then returns before `set_local_bookmark_target`.
  if (merged->is_absent()) {
    if (auto it = record.local_bookmarks.find(name); it != record.local_bookmarks.end()) {
      record.local_bookmarks.erase(it);
    }
    for (auto& [_, remote] : record.remote_views) {
      auto it = remote.bookmarks.find(name);
      if (it != remote.bookmarks.end() && it->second.target.is_absent()) remote.bookmarks.erase(it);
    }
    return {};
  }
  set_local_bookmark_target(name, std::move(*merged));
  return {};
}

// An absent target removes the entry, and removing a missing name is a no-op; any other target
// inserts or overwrites it.
void MutableRepo::set_local_bookmark_target(std::string_view name, op_store::RefTarget target) {
  auto& bookmarks = view_record().local_bookmarks;
  if (target.is_absent()) {
    if (auto it = bookmarks.find(name); it != bookmarks.end()) bookmarks.erase(it);
    return;
  }
  bookmarks.insert_or_assign(std::string(name), std::move(target));
}

void MutableRepo::set_wc_commit(const ref_name::WorkspaceNameBuf& workspace, CommitId id) {
  view_record().wc_commit_ids.insert_or_assign(workspace, std::move(id));
}

void MutableRepo::remove_wc_commit(std::string_view workspace) {
  auto& ids = view_record().wc_commit_ids;
  if (auto it = ids.find(workspace); it != ids.end()) ids.erase(it);
}

// --- Rewrite map -----------------------------------------------------------------------

void MutableRepo::check_not_root(const CommitId& id) const {
  // Aborts when the root commit is the old side of a recorded rewrite or abandonment.
  if (id == store()->root_commit_id()) invariant_failed("the root commit is never rewritten");
}

// One successor, kind `kRewritten`; a later call for the same old id overwrites the earlier entry.
void MutableRepo::set_rewritten_commit(const CommitId& old_id, CommitId new_id) {
  check_not_root(old_id);
  parent_mapping_.insert_or_assign(old_id, Rewrite{Rewrite::Kind::kRewritten, {std::move(new_id)}});
}

// Several successors, kind `kDivergent`; `new_parents` keeps such an id instead of following it.
void MutableRepo::set_divergent_rewrite(const CommitId& old_id, std::vector<CommitId> new_ids) {
  check_not_root(old_id);
  parent_mapping_.insert_or_assign(old_id, Rewrite{Rewrite::Kind::kDivergent, std::move(new_ids)});
}

// Abandons the commit with its own parents as replacements, so its children are re-parented onto
// them.
void MutableRepo::record_abandoned_commit(const commit::Commit& old_commit) {
  record_abandoned_commit_with_parents(old_commit.id(), old_commit.parent_ids());
}

void MutableRepo::record_abandoned_commit_with_parents(const CommitId& old_id, std::vector<CommitId> new_parent_ids) {
  check_not_root(old_id);
  parent_mapping_.insert_or_assign(old_id, Rewrite{Rewrite::Kind::kAbandoned, std::move(new_parent_ids)});
}

// Kept apart from the rewrite map; `consume` hands this map on, keyed by the new commit.
void MutableRepo::set_predecessors(const CommitId& id, std::vector<CommitId> predecessors) {
  commit_predecessors_.insert_or_assign(id, std::move(predecessors));
}

// Follows `parent_mapping_` depth-first, keeping order and dropping duplicates. Example: A
// rewritten to A2 and B abandoned onto [C] turn [A, B] into [A2, C]; if A2 is itself rewritten to
// A3, the chain is followed to give [A3, C]. Unmapped and divergent ids are kept as they stand.
std::vector<CommitId> MutableRepo::new_parents(std::span<const CommitId> old_ids) const {
  if (old_ids.empty()) invariant_failed("new_parents of no parents");
  std::vector<CommitId> result;
  std::unordered_set<CommitId> seen;
  std::vector<CommitId> stack(old_ids.rbegin(), old_ids.rend());
  while (!stack.empty()) {
    CommitId id = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    auto it = parent_mapping_.find(id);
    if (it == parent_mapping_.end() || it->second.kind == Rewrite::Kind::kDivergent) {
      result.push_back(std::move(id));
      continue;
    }
    const auto& ids = it->second.ids;
    if (it->second.kind == Rewrite::Kind::kAbandoned && ids.empty()) {
      invariant_failed("Found empty value for key " + id.hex() + " in the parent mapping");
    }
    stack.insert(stack.end(), ids.rbegin(), ids.rend());
  }
  if (result.empty()) invariant_failed("new ids become empty because of cycle in the parent mapping");
  return result;
}

// --- Consuming -------------------------------------------------------------------------

index::IndexResult<ConsumedRepo> MutableRepo::consume() && {
  // Heads are normalized before the index, view and predecessor map are moved out. On error, the
  // return comes before any move. The rewrite map is not part of the result.
  if (auto normalized = normalize_heads(); !normalized) return std::unexpected(std::move(normalized.error()));
  return ConsumedRepo{std::move(index_), std::move(view_), std::move(commit_predecessors_)};
}

}  // namespace vz_lib::repo
