// The merge of several commits' trees for rewriting and indexing: the
// commits as adds and their recursive merge bases (found through the commit
// index) as removes, the trees of all of them merged without resolving.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/index.h"
#include "vz_lib/merge.h"
#include "vz_lib/merged_tree.h"

namespace vz_lib::store {
class Store;
}
namespace vz_lib::repo {
class Repo;
class MutableRepo;
}  // namespace vz_lib::repo
namespace vz_lib::commit_builder {
class CommitBuilder;
}

namespace vz_lib::rewrite {

// No ids: the root commit; one: that id; more: c0, then for each further
// id ci the recursive merge of the bases of {c0..ci-1} and {ci} in the
// remove position and ci as an add. With two or more ids each must be
// indexed. An index failure is BackendError::other wrapping it. Bases are
// found with a work list, so deep criss-cross histories use no stack.
backend::BackendResult<merge::Merge<backend::CommitId>> find_recursive_merge_commits(
    const store::Store& store, const index::Index& index, std::vector<backend::CommitId> ids);

// The trees of every term of find_recursive_merge_commits, each labelled by
// its commit, merged without resolving; the first failing read is the result.
backend::BackendResult<merged_tree::MergedTree> merge_commit_trees_no_resolve_without_repo(
    const std::shared_ptr<const store::Store>& store, const index::Index& index,
    std::span<const commit::Commit> commits);

// The merged and resolved tree of the commits: one commit's own tree as
// recorded (nothing read), else the trees above resolved path by path.
backend::BackendResult<merged_tree::MergedTree> merge_commit_trees(const repo::Repo& repo,
                                                                   std::span<const commit::Commit> commits);

// What happens to a rebased commit that ends up changing nothing.
enum class EmptyBehavior { kKeep, kAbandonNewlyEmpty, kAbandonAllEmpty };

struct RebaseOptions {
  EmptyBehavior empty = EmptyBehavior::kKeep;
  // Drop new parents that are ancestors of other new parents.
  bool simplify_ancestor_merge = false;
  bool remove_bookmarks_of_abandoned = false;
};

// What became of a rebased commit: rewritten into `commit`, or abandoned
// onto its one new parent `parent_id`.
struct RebasedCommit {
  enum class Kind { kRewritten, kAbandoned };
  Kind kind = Kind::kRewritten;
  std::optional<commit::Commit> commit;  // kRewritten
  backend::CommitId parent_id;           // kAbandoned
};

// One commit to move onto new parents (never empty). Borrows the mutable
// repository for its life; dropping it changes nothing.
class CommitRewriter {
 public:
  CommitRewriter(repo::MutableRepo& repo, commit::Commit old_commit, std::vector<backend::CommitId> new_parents)
      : repo_(&repo), old_commit_(std::move(old_commit)), new_parents_(std::move(new_parents)) {}

  repo::MutableRepo& repo() const { return *repo_; }
  const commit::Commit& old_commit() const { return old_commit_; }
  const std::vector<backend::CommitId>& new_parents() const { return new_parents_; }
  void set_new_parents(std::vector<backend::CommitId> parents) { new_parents_ = std::move(parents); }
  bool parents_changed() const { return new_parents_ != old_commit_.parent_ids(); }

  // The commit's tree replayed onto the new parents (a three-way merge
  // labelled "{} (rebase destination)", "{} (parents of rebased revision)",
  // "{} (rebased revision)"), as a builder ready to write; none when the
  // behaviour abandons the commit, which is then recorded as abandoned.
  backend::BackendResult<std::optional<commit_builder::CommitBuilder>> rebase_with_empty_behavior(
      EmptyBehavior empty) &&;

 private:
  repo::MutableRepo* repo_;
  commit::Commit old_commit_;
  std::vector<backend::CommitId> new_parents_;
};

// Rebases the rewriter's commit and writes it, or abandons it.
backend::BackendResult<RebasedCommit> rebase_commit_with_options(CommitRewriter rewriter,
                                                                 const RebaseOptions& options);

}  // namespace vz_lib::rewrite
