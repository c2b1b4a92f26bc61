// Moving local bookmarks and working-copy commits after rewrites, and the
// working-copy edits that go with them.
#include <fmt/format.h>

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "vz_lib/error_value.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

namespace {

using commit::Commit;

// Every old id of the map with its final replacements, or the cycle error.
backend::BackendResult<std::unordered_map<CommitId, std::vector<CommitId>>> resolve_rewrite_mapping(
    const std::unordered_map<CommitId, Rewrite>& mapping) {
  // The walk is an iterative depth-first search over the mapping. `order` receives each id after
  // everything it maps to (post-order). `on_path` holds the ids whose finishing marker is still on
  // the stack. Reaching one of those again means the mapping has a cycle.
  std::vector<CommitId> order;
  std::unordered_set<CommitId> finished, on_path;
  std::vector<std::pair<CommitId, bool>> stack;
  // Every key is a start point, and already finished ids are skipped later, so the start order
  // does not matter.
  for (const auto& [id, _] : mapping) stack.emplace_back(id, false);
  while (!stack.empty()) {
    auto [id, finishing] = std::move(stack.back());
    stack.pop_back();
    // The finishing marker was pushed below the id's targets, so it pops only after all of them
    // are finished.
    if (finishing) {
      on_path.erase(id);
      finished.insert(id);
      order.push_back(std::move(id));
      continue;
    }
    // An id reached from several rewritten commits is walked once and is not taken for a cycle.
    if (finished.contains(id)) continue;
    if (on_path.contains(id)) {
      return std::unexpected(
          backend::BackendError::other(fmt::format("Cycle between rewritten commits involving commit {}", id.hex())));
    }
    on_path.insert(id);
    stack.emplace_back(id, true);
    if (auto it = mapping.find(id); it != mapping.end()) {
      for (const CommitId& next : it->second.ids) stack.emplace_back(next, false);
    }
  }
  // Resolving in post-order means each target that was itself rewritten already has its final
  // list. Ids that are not keys pass through as themselves, and `seen` drops repeats while keeping
  // first-seen order. Example: with A→{B,C} and B→{C,D}, B resolves to [C,D] and A to [C,D].
  std::unordered_map<CommitId, std::vector<CommitId>> resolved;
  for (const CommitId& id : order) {
    auto it = mapping.find(id);
    // `order` also holds ids reached only as targets. They are final and get no entry.
    if (it == mapping.end()) continue;
    std::vector<CommitId> list;
    std::unordered_set<CommitId> seen;
    for (const CommitId& next : it->second.ids) {
      auto r = resolved.find(next);
      const std::vector<CommitId> single{next};
      for (const CommitId& final_id : r == resolved.end() ? single : r->second) {
        if (seen.insert(final_id).second) list.push_back(final_id);
      }
    }
    resolved.emplace(id, std::move(list));
  }
  return resolved;
}

// Looks only at the id's own entry, not at where its resolution ends.
bool is_abandoned(const std::unordered_map<CommitId, Rewrite>& mapping, const CommitId& id) {
  auto it = mapping.find(id);
  return it != mapping.end() && it->second.kind == Rewrite::Kind::kAbandoned;
}

}  // namespace

// A cycle in the mapping fails before any bookmark or workspace is touched.
backend::BackendResult<void> MutableRepo::update_all_references(const ReferenceUpdateOptions& options) {
  auto resolved = resolve_rewrite_mapping(parent_mapping_);
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  // Local bookmarks.
  struct Move {
    std::string name;
    CommitId old_id;
    std::vector<CommitId> new_ids;
  };
  // Moves are gathered first and applied afterwards, so the loop over the view's bookmarks is not
  // interleaved with merge_local_bookmark calls.
  std::vector<Move> moves;
  for (const auto& [name, target] : view_.store_view().local_bookmarks) {
    // Only the added terms of a possibly conflicted target are looked at. A bookmark with two
    // rewritten terms yields two moves.
    for (const auto& term : target.as_merge().adds()) {
      if (!term) continue;
      if (auto it = resolved->find(*term); it != resolved->end()) moves.push_back({name, *term, it->second});
    }
  }
  // Each move is a three-way merge into the bookmark's current value. The base is the old id and
  // the other side is its replacements. For an abandoned commit, when the option asks for it,
  // `other` is left default-constructed instead.
  for (Move& move : moves) {
    const op_store::RefTarget base = op_store::RefTarget::normal(move.old_id);
    op_store::RefTarget other;
    if (!(options.remove_bookmarks_of_abandoned && is_abandoned(parent_mapping_, move.old_id))) {
      std::vector<op_store::RefTarget::Term> terms;
      // Replacements become adds, and the old id is repeated as a remove between them. Example:
      // old O with new [N1,N2] gives terms N1,O,N2. A single replacement gives just [N1].
      for (size_t i = 0; i < move.new_ids.size(); ++i) {
        if (i > 0) terms.emplace_back(move.old_id);
        terms.emplace_back(move.new_ids[i]);
      }
      other = op_store::RefTarget::from_merge(merge::Merge<op_store::RefTarget::Term>::from_vec(std::move(terms)));
    }
    if (auto merged = merge_local_bookmark(move.name, base, other); !merged) {
      return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(merged.error()))));
    }
  }

  // Working-copy commits.
  std::vector<std::pair<ref_name::WorkspaceNameBuf, CommitId>> workspaces;
  // Workspaces are collected first because edit() calls set_wc_commit and so changes
  // wc_commit_ids.
  for (const auto& [name, id] : view_.store_view().wc_commit_ids) {
    if (resolved->contains(id)) workspaces.emplace_back(name, id);
  }
  // One new commit per abandoned old working-copy commit, so workspaces that shared it get the
  // same new one.
  std::unordered_map<CommitId, Commit> recreated;
  for (const auto& [workspace, old_id] : workspaces) {
    const std::vector<CommitId>& new_ids = resolved->at(old_id);
    std::optional<Commit> new_wc;
    if (!is_abandoned(parent_mapping_, old_id)) {
      // A workspace whose commit was rewritten moves to the first of its final replacements.
      auto c = store()->get_commit_async(new_ids.front());
      if (!c) return std::unexpected(std::move(c.error()));
      new_wc = std::move(*c);
    } else if (auto it = recreated.find(old_id); it != recreated.end()) {
      new_wc = it->second;
    } else {
      // For an abandoned working-copy commit, a new commit is made whose parents are all the final
      // replacements and whose tree merges their trees.
      std::vector<Commit> parents;
      for (const CommitId& id : new_ids) {
        auto c = store()->get_commit_async(id);
        if (!c) return std::unexpected(std::move(c.error()));
        parents.push_back(std::move(*c));
      }
      auto tree = rewrite::merge_commit_trees(*this, parents);
      if (!tree) return std::unexpected(std::move(tree.error()));
      auto written = new_commit(new_ids, *tree).write();
      if (!written) return std::unexpected(std::move(written.error()));
      recreated.emplace(old_id, *written);
      new_wc = std::move(*written);
    }
    // edit first offers the workspace's previous commit to maybe_abandon_wc_commit.
    if (auto edited = edit(workspace, *new_wc); !edited) {
      return std::unexpected(std::move(edited.error()).into_backend_error());
    }
  }
  return {};
}

// A workspace with no working-copy commit needs nothing. Otherwise the commit is abandoned only if
// all of these hold: it has no description, it is empty, no other workspace uses it, no local
// bookmark adds it, and it is a head. Any failed check returns without change.
std::expected<void, EditCommitError> MutableRepo::maybe_abandon_wc_commit(const ref_name::WorkspaceNameBuf& workspace) {
  const auto& wc_ids = view_.store_view().wc_commit_ids;
  auto it = wc_ids.find(workspace);
  if (it == wc_ids.end()) return {};
  auto wc = store()->get_commit_async(it->second);
  if (!wc) return std::unexpected(EditCommitError{EditCommitError::Kind::kWorkingCopyCommitNotFound, wc.error(), {}});
  // Heads are normalized before head_ids is checked below.
  if (auto normalized = normalize_heads(); !normalized) {
    return std::unexpected(EditCommitError{EditCommitError::Kind::kIndexError, {}, std::move(normalized.error())});
  }
  if (!wc->description().empty()) return {};
  auto empty = is_commit_empty(*this, *wc);
  if (!empty) return std::unexpected(EditCommitError{EditCommitError::Kind::kBackendError, empty.error(), {}});
  if (!*empty) return {};
  for (const auto& [name, id] : wc_ids) {
    if (name != workspace && id == wc->id()) return {};
  }
  for (const auto& [_, target] : view_.store_view().local_bookmarks) {
    for (const auto& term : target.as_merge().adds()) {
      if (term && *term == wc->id()) return {};
    }
  }
  if (!view_.store_view().head_ids.contains(wc->id())) return {};
  record_abandoned_commit(*wc);
  return {};
}

// The old commit is dealt with and the new one made a head before the root check. A root request
// therefore fails only after those two steps have run.
std::expected<void, EditCommitError> MutableRepo::edit(const ref_name::WorkspaceNameBuf& workspace,
                                                       const Commit& commit) {
  if (auto abandoned = maybe_abandon_wc_commit(workspace); !abandoned) return abandoned;
  if (auto added = add_head(commit); !added) {
    return std::unexpected(EditCommitError{EditCommitError::Kind::kBackendError, std::move(added.error()), {}});
  }
  if (commit.id() == store()->root_commit_id()) {
    return std::unexpected(EditCommitError{EditCommitError::Kind::kRewriteRootCommit, {}, {}});
  }
  set_wc_commit(workspace, commit.id());
  return {};
}

// Checks out by creating a child of `commit` with the same tree and editing that child. The new
// child is returned.
backend::BackendResult<Commit> MutableRepo::check_out(const ref_name::WorkspaceNameBuf& workspace,
                                                      const Commit& commit) {
  auto written = new_commit({commit.id()}, commit.tree()).write();
  if (!written) return written;
  if (auto edited = edit(workspace, *written); !edited) {
    return std::unexpected(std::move(edited.error()).into_backend_error());
  }
  return written;
}

}  // namespace vz_lib::repo
