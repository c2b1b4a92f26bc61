// Rebasing every descendant of the commits a transaction replaced: the
// commits ordered parents first (a depth-first walk with an explicit stack),
// each moved onto its resolved new parents, then references and heads.
#include <unordered_set>

#include "repo/commit_sets.h"
#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

namespace {

using commit::Commit;
using R = commit_sets::Expression;

// The commits in an order where each comes after those of its dependencies
// that are among them: its parents, and the commits its parents were
// rewritten into.
backend::BackendResult<std::vector<Commit>> order_commits_for_rebase(const MutableRepo& repo,
                                                                     std::vector<Commit> commits) {
  // Only commits in this set are ordered; parents and mapped targets outside it are not pushed.
  std::unordered_set<CommitId> to_visit;
  for (const Commit& c : commits) to_visit.insert(c.id());
  // expanded holds ids whose dependencies have been pushed. on_path holds those expanded but not
  // yet emitted, and meeting one of them again unlisted means a cycle. emitted holds ids already
  // placed in order.
  std::unordered_set<CommitId> expanded, on_path, emitted;
  std::vector<std::pair<Commit, bool>> stack;
  // The flag is false for a first visit, which pushes the dependencies, and true once they are
  // done and the commit can be emitted.
  for (Commit& c : commits) stack.emplace_back(std::move(c), false);
  std::vector<Commit> order;
  const auto& mapping = repo.parent_mapping();
  const store::Store& store = *repo.store();
  while (!stack.empty()) {
    auto [c, listed] = std::move(stack.back());
    stack.pop_back();
    // A commit pushed several times is emitted only once.
    if (emitted.contains(c.id())) continue;
    if (listed) {
      on_path.erase(c.id());
      emitted.insert(c.id());
      order.push_back(std::move(c));
      continue;
    }
    if (on_path.contains(c.id())) invariant_failed("graph has cycle");
    on_path.insert(c.id());
    expanded.insert(c.id());
    std::vector<Commit> deps;
    for (const CommitId& parent_id : c.parent_ids()) {
      auto parent = store.get_commit_async(parent_id);
      if (!parent) return std::unexpected(std::move(parent.error()));
      // A parent that was rewritten also makes its new parents dependencies, if they are being
      // rebased and not yet expanded.
      if (auto it = mapping.find(parent_id); it != mapping.end()) {
        for (const CommitId& target : it->second.new_parent_ids()) {
          if (!to_visit.contains(target) || expanded.contains(target)) continue;
          auto read = store.get_commit_async(target);
          if (!read) return std::unexpected(std::move(read.error()));
          deps.push_back(std::move(*read));
        }
      }
      // The parent is read even when it is not being rebased, so a failed read still stops the
      // ordering.
      if (to_visit.contains(parent_id)) deps.push_back(std::move(*parent));
    }
    // Pushed back below its dependencies, so it pops only after they are emitted.
    stack.emplace_back(std::move(c), true);
    for (Commit& d : deps) stack.emplace_back(std::move(d), false);
  }
  return order;
}

}  // namespace

// Counts one progress call per commit that rebase_descendants_with_options actually rebased,
// whether rewritten or abandoned, using default options.
backend::BackendResult<size_t> MutableRepo::rebase_descendants() {
  size_t count = 0;
  auto done = rebase_descendants_with_options(rewrite::RebaseOptions{},
                                              [&](const Commit&, const rewrite::RebasedCommit&) { ++count; });
  if (!done) return std::unexpected(std::move(done.error()));
  return count;
}

backend::BackendResult<void> MutableRepo::rebase_descendants_with_options(
    const rewrite::RebaseOptions& options,
    const std::function<void(const Commit&, const rewrite::RebasedCommit&)>& progress) {
  std::vector<CommitId> roots;
  // Every key of parent_mapping_ is a root, whatever the kind of its rewrite.
  for (const auto& [id, _] : parent_mapping_) roots.push_back(id);
  // The roots are the replaced commits: their visible descendants that are
  // not replaced themselves.
  auto descendants = commit_sets::ids(
      R::minus(R::descendants_range(R::commits(roots), revset::kGenerationFull), R::commits(roots)), *this);
  if (!descendants) return std::unexpected(std::move(descendants.error()));
  std::vector<Commit> to_visit;
  for (const CommitId& id : *descendants) {
    auto c = store()->get_commit_async(id);
    if (!c) return std::unexpected(std::move(c.error()));
    to_visit.push_back(std::move(*c));
  }
  auto ordered = order_commits_for_rebase(*this, std::move(to_visit));
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  for (Commit& c : *ordered) {
    std::vector<CommitId> parents = new_parents(c.parent_ids());
    // A commit whose parents map to themselves is left as is and gets no progress call; a
    // divergent parent, for example, is not followed.
    if (parents == c.parent_ids()) continue;
    // Copied before c is moved into the rewriter, so progress still sees the old commit.
    const Commit old = c;
    auto rebased = rewrite::rebase_commit_with_options(rewrite::CommitRewriter(*this, std::move(c), std::move(parents)),
                                                       options);
    if (!rebased) return std::unexpected(std::move(rebased.error()));
    progress(old, *rebased);
  }
  if (auto refs = update_all_references({options.remove_bookmarks_of_abandoned}); !refs) return refs;
  if (auto updated = update_heads(); !updated) return updated;
  // Cleared only after update_heads, which reads parent_mapping_.
  parent_mapping_.clear();
  return {};
}

// Removes every replaced key from the heads and adds the commits that R::ancestors_range with {1,
// 2} yields from the visible replaced keys, minus those keys. normalize_heads then settles the
// final head set.
backend::BackendResult<void> MutableRepo::update_heads() {
  std::vector<CommitId> keys;
  for (const auto& [id, _] : parent_mapping_) keys.push_back(id);
  auto old_commits = commit_sets::ids(
      R::intersection(R::commits(keys), R::ancestors_range(R::visible_heads(), revset::kGenerationFull)), *this);
  if (!old_commits) return std::unexpected(std::move(old_commits.error()));
  auto to_add = commit_sets::ids(
      R::minus(R::ancestors_range(R::commits(*old_commits), {1, 2}), R::commits(*old_commits)), *this);
  if (!to_add) return std::unexpected(std::move(to_add.error()));
  // A copy of the stored view is edited and then set as a whole.
  op_store::View record = view_.store_view();
  for (const CommitId& id : keys) record.head_ids.erase(id);
  record.head_ids.insert(to_add->begin(), to_add->end());
  set_view(std::move(record));
  if (auto normalized = normalize_heads(); !normalized) {
    // Normalization errors are wrapped as backend "other" errors.
    return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(normalized.error()))));
  }
  return {};
}

}  // namespace vz_lib::repo
