// The repository a transaction changes: an extensible index over the base
// repository's, a private copy of the view with its heads-clean flag, the
// rewrite map of the commits replaced in the transaction and the
// predecessors of the commits written in it. Written commits become heads;
// rewritten and abandoned commits have their descendants rebased and their
// references moved; another operation's change can be merged in.
//
// One user at a time; every operation runs on the calling thread.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/commit_builder.h"
#include "vz_lib/index.h"
#include "vz_lib/op_store.h"
#include "vz_lib/ref_name.h"
#include "vz_lib/repo.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/view.h"

namespace vz_lib::repo {

// What became of a replaced commit.
//   kRewritten  one successor
//   kDivergent  two or more successors
//   kAbandoned  dropped; what was built on it goes onto `ids`
struct Rewrite {
  enum class Kind { kRewritten, kDivergent, kAbandoned };
  Kind kind = Kind::kRewritten;
  std::vector<CommitId> ids;

  // The commits that take the replaced commit's place as a parent.
  std::span<const CommitId> new_parent_ids() const { return ids; }
  friend bool operator==(const Rewrite&, const Rewrite&) = default;
};

// Whether a bookmark on an abandoned commit is deleted rather than moved.
struct ReferenceUpdateOptions {
  bool remove_bookmarks_of_abandoned = false;
};

// The failure of making a workspace edit a commit; only its debug form is
// ever shown: "WorkingCopyCommitNotFound(..)", "RewriteRootCommit", ...
struct EditCommitError {
  enum class Kind { kWorkingCopyCommitNotFound, kRewriteRootCommit, kBackendError, kIndexError };
  Kind kind = Kind::kBackendError;
  std::optional<backend::BackendError> backend;  // kWorkingCopyCommitNotFound, kBackendError
  std::optional<index::IndexError> index;        // kIndexError

  std::string debug_string() const;
  // A store error: the backend error itself, else Other wrapping this one.
  backend::BackendError into_backend_error() &&;
};

// What a consumed mutable repository hands to the transaction's commit.
struct ConsumedRepo {
  std::unique_ptr<index::MutableIndex> index;
  view::View view;
  op_store::CommitPredecessors commit_predecessors;
};

class MutableRepo final : public Repo {
 public:
  MutableRepo(std::shared_ptr<const ReadonlyRepo> base, std::unique_ptr<index::MutableIndex> index, view::View view);
  MutableRepo(const MutableRepo&) = delete;
  MutableRepo& operator=(const MutableRepo&) = delete;

  // --- Repo ---
  const ReadonlyRepo& base_repo() const override { return *base_; }
  const std::shared_ptr<const store::Store>& store() const override { return base_->store(); }
  const std::shared_ptr<const op_store::OpStore>& op_store() const override { return base_->op_store(); }
  const index::Index& index() const override { return index_->as_index(); }
  // The head set may hold ancestors of other heads until normalize_heads.
  const view::View& view() const override { return view_; }
  const std::shared_ptr<const submodule_store::SubmoduleStore>& submodule_store() const override {
    return base_->submodule_store();
  }
  index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id(
      const ChangeId& change_id) const override;
  index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> resolve_change_id_prefix(
      const object_id::HexPrefix& prefix) const override;
  index::IndexResult<size_t> shortest_unique_change_id_prefix_len(const ChangeId& change_id) const override;

  const std::shared_ptr<const ReadonlyRepo>& base_repo_ptr() const { return base_; }
  const settings::UserSettings& settings() const { return base_->settings(); }
  const index::MutableIndex& mutable_index() const { return *index_; }
  index::MutableIndex& mutable_index() { return *index_; }

  // --- Heads ---
  // Indexes the commit (with its missing ancestors, parents first) and
  // makes it a head. When every parent is a head it replaces them and the
  // heads-clean flag stays; otherwise the flag is cleared.
  backend::BackendResult<void> add_head(const commit::Commit& head);
  // Restores the head-set invariant: never empty, the root only alone, no
  // head an ancestor of another. Nothing is read while the set is clean.
  index::IndexResult<void> normalize_heads();

  // --- Writing commits ---
  // A new commit on `parents` with `tree`, a fresh change id and the user
  // as author and committer.
  commit_builder::CommitBuilder new_commit(std::vector<CommitId> parents, merged_tree::MergedTree tree);
  // The replacement of `predecessor`: its record with a renewed committer,
  // the author completed, and for a discardable commit by the user the
  // author time renewed. Records nothing until written.
  commit_builder::CommitBuilder rewrite_commit(const commit::Commit& predecessor);
  void set_predecessors(const CommitId& id, std::vector<CommitId> predecessors);

  // --- Rewrite map ---
  const std::unordered_map<CommitId, Rewrite>& parent_mapping() const { return parent_mapping_; }
  // Each replaces any entry for the old commit; the root commit never is one.
  void set_rewritten_commit(const CommitId& old_id, CommitId new_id);
  void set_divergent_rewrite(const CommitId& old_id, std::vector<CommitId> new_ids);
  void record_abandoned_commit(const commit::Commit& old_commit);
  void record_abandoned_commit_with_parents(const CommitId& old_id, std::vector<CommitId> new_parent_ids);
  // Records what became of the commits only `old_heads` reach: rewritten
  // (or divergent) when `new_heads` reach commits of the same change,
  // abandoned otherwise.
  backend::BackendResult<void> record_rewrites(std::span<const CommitId> old_heads,
                                               std::span<const CommitId> new_heads);
  // The parent ids resolved through the rewrite map, depth first and left
  // to right, each id once.
  std::vector<CommitId> new_parents(std::span<const CommitId> old_ids) const;

  // --- Rebasing and references ---
  // Rebases every visible descendant of a replaced commit onto its
  // replacements, moves bookmarks and working-copy commits, fixes the head
  // set and empties the rewrite map. The count of commits whose parents
  // changed.
  backend::BackendResult<size_t> rebase_descendants();
  // The same with options; `progress` sees each commit whose parents changed.
  backend::BackendResult<void> rebase_descendants_with_options(
      const rewrite::RebaseOptions& options,
      const std::function<void(const commit::Commit&, const rewrite::RebasedCommit&)>& progress);
  // Moves local bookmarks and working-copy commits of replaced commits.
  backend::BackendResult<void> update_all_references(const ReferenceUpdateOptions& options);
  // Replaces the replaced commits in the head set by their parents that are
  // not replaced, then normalises.
  backend::BackendResult<void> update_heads();

  // --- References ---
  // Moves a local bookmark three ways: its current target, base to other.
  index::IndexResult<void> merge_local_bookmark(std::string_view name, const op_store::RefTarget& base,
                                                const op_store::RefTarget& other);
  void set_local_bookmark_target(std::string_view name, op_store::RefTarget target);
  // Makes `commit` the workspace's working-copy commit (a head), first
  // abandoning the previous one when it is an undescribed empty head no
  // bookmark or other workspace names.
  std::expected<void, EditCommitError> edit(const ref_name::WorkspaceNameBuf& workspace, const commit::Commit& commit);
  // A new empty commit on `commit` becomes the workspace's working copy.
  backend::BackendResult<commit::Commit> check_out(const ref_name::WorkspaceNameBuf& workspace,
                                                   const commit::Commit& commit);
  void set_wc_commit(const ref_name::WorkspaceNameBuf& workspace, CommitId id);
  void remove_wc_commit(std::string_view workspace);
  // The view record replaced whole; the heads-clean flag is cleared.
  void set_view(op_store::View view);

  // --- Merging another operation ---
  // Applies the change from `base` to `other`: both indexes merged in, the
  // heads normalised, then the views merged.
  RepoLoaderResult<void> merge(const ReadonlyRepo& base, const ReadonlyRepo& other);
  RepoLoaderResult<void> merge_view(const view::View& base, const view::View& other);

  // Normalises the heads, then hands over the index, view and predecessors.
  index::IndexResult<ConsumedRepo> consume() &&;

 private:
  backend::BackendResult<void> index_commits(std::span<const commit::Commit> commits);
  std::expected<void, EditCommitError> maybe_abandon_wc_commit(const ref_name::WorkspaceNameBuf& workspace);
  void check_not_root(const CommitId& id) const;
  op_store::View& view_record();

  std::shared_ptr<const ReadonlyRepo> base_;
  std::unique_ptr<index::MutableIndex> index_;
  view::View view_;
  std::unordered_map<CommitId, Rewrite> parent_mapping_;
  op_store::CommitPredecessors commit_predecessors_;
};

// Whether the commit changes nothing relative to its parents, by the
// index's changed paths; none when the index does not cover it.
backend::BackendResult<std::optional<bool>> is_commit_empty_by_index(const Repo& repo, const CommitId& id);
// Whether the commit changes nothing: the index first, else its tree
// against its parent's (or its parents' merged) tree.
backend::BackendResult<bool> is_commit_empty(const Repo& repo, const commit::Commit& commit);

}  // namespace vz_lib::repo
