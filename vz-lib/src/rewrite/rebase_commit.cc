// Rebasing one commit: its tree replayed onto new parents, then written, or
// abandoned when it ends up empty and the options say so.
#include <fmt/format.h>

#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"

namespace vz_lib::rewrite {

namespace {

// Reads in order of ids; the first failed read returns its error and drops the commits read so
// far.
backend::BackendResult<std::vector<commit::Commit>> read_commits(const store::Store& store,
                                                                 std::span<const backend::CommitId> ids) {
  std::vector<commit::Commit> out;
  for (const backend::CommitId& id : ids) {
    auto c = store.get_commit_async(id);
    if (!c) return std::unexpected(std::move(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace

// Consumes the rewriter. It returns a builder that has not been written yet, or nullopt after the
// abandonment has been recorded in the repo.
backend::BackendResult<std::optional<commit_builder::CommitBuilder>> CommitRewriter::rebase_with_empty_behavior(
    EmptyBehavior empty) && {
  repo::MutableRepo& repo = *repo_;
  auto old_parents = old_commit_.parents();
  if (!old_parents) return std::unexpected(std::move(old_parents.error()));
  auto new_parents = read_commits(*repo.store(), new_parents_);
  if (!new_parents) return std::unexpected(std::move(new_parents.error()));

  // When every old and new parent pair has equal trees, the old tree is kept unchanged. Nothing
  // can newly become empty then, so was_empty is set to keep kAbandonNewlyEmpty from abandoning.
  bool same_base = old_parents->size() == new_parents->size();
  for (size_t i = 0; same_base && i < old_parents->size(); ++i) {
    same_base = (*old_parents)[i].tree_ids() == (*new_parents)[i].tree_ids();
  }
  bool was_empty = false;
  std::optional<merged_tree::MergedTree> new_tree;
  if (same_base) {
    was_empty = true;
    new_tree = old_commit_.tree();
  } else {
    // A three-way merge of the new base plus (own minus old base); the term order here fixes the
    // order of the conflict labels.
    auto old_base = merge_commit_trees(repo, *old_parents);
    if (!old_base) return std::unexpected(std::move(old_base.error()));
    auto new_base = merge_commit_trees(repo, *new_parents);
    if (!new_base) return std::unexpected(std::move(new_base.error()));
    merged_tree::MergedTree own = old_commit_.tree();
    // The commit was already empty if its own tree equals the merge of its old parents.
    was_empty = old_base->tree_ids() == own.tree_ids();
    std::vector<merged_tree::LabeledTree> terms;
    terms.emplace_back(std::move(*new_base),
                       fmt::format("{} (rebase destination)", commit::conflict_label_for_commits(*new_parents)));
    terms.emplace_back(std::move(*old_base), fmt::format("{} (parents of rebased revision)",
                                                         commit::conflict_label_for_commits(*old_parents)));
    terms.emplace_back(std::move(own), fmt::format("{} (rebased revision)", old_commit_.conflict_label()));
    auto merged = merged_tree::MergedTree::merge(merge::Merge<merged_tree::LabeledTree>::from_vec(std::move(terms)));
    if (!merged) return std::unexpected(std::move(merged.error()));
    new_tree = std::move(*merged);
  }

  // Only a single-parent result can be abandoned, so a merge is always written. Example: if x adds
  // f=1 and the new parent p also adds f=1, the new tree equals p's, is_empty holds and was_empty
  // is false.
  if (new_parents->size() == 1) {
    const bool is_empty = new_parents->front().tree_ids() == new_tree->tree_ids();
    const bool abandon = (empty == EmptyBehavior::kAbandonAllEmpty && is_empty) ||
                         (empty == EmptyBehavior::kAbandonNewlyEmpty && is_empty && !was_empty);
    if (abandon) {
      // Records the old id as abandoned onto the new parents, so its descendants follow them.
      repo.record_abandoned_commit_with_parents(old_commit_.id(), new_parents_);
      return std::nullopt;
    }
  }
  commit_builder::CommitBuilder builder = repo.rewrite_commit(old_commit_);
  // new_parents_ is moved out here and is not read again.
  builder.detached().set_parents(std::move(new_parents_));
  builder.detached().set_tree(*new_tree);
  return std::optional<commit_builder::CommitBuilder>(std::move(builder));
}

backend::BackendResult<RebasedCommit> rebase_commit_with_options(CommitRewriter rewriter,
                                                                 const RebaseOptions& options) {
  // Drops every new parent that is not a head of the new parents and keeps the others in their
  // order. For example, {a, b} with b on a becomes {b}.
  if (options.simplify_ancestor_merge) {
    auto heads = rewriter.repo().index().heads(rewriter.new_parents());
    if (!heads) return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(heads.error()))));
    std::vector<backend::CommitId> kept;
    for (const backend::CommitId& id : rewriter.new_parents()) {
      if (std::find(heads->begin(), heads->end(), id) != heads->end()) kept.push_back(id);
    }
    rewriter.set_new_parents(std::move(kept));
  }
  // Captured before the rewriter is consumed, because an abandoned commit reports its one new
  // parent.
  std::optional<backend::CommitId> single_parent;
  if (rewriter.new_parents().size() == 1) single_parent = rewriter.new_parents().front();
  auto built = std::move(rewriter).rebase_with_empty_behavior(options.empty);
  if (!built) return std::unexpected(std::move(built.error()));
  if (*built) {
    auto written = std::move(**built).write();
    if (!written) return std::unexpected(std::move(written.error()));
    return RebasedCommit{RebasedCommit::Kind::kRewritten, std::move(*written), {}};
  }
  // rebase_with_empty_behavior abandons only when there is one new parent, so this holds.
  if (!single_parent) invariant_failed("an abandoned commit has exactly one new parent");
  return RebasedCommit{RebasedCommit::Kind::kAbandoned, std::nullopt, std::move(*single_parent)};
}

}  // namespace vz_lib::rewrite
