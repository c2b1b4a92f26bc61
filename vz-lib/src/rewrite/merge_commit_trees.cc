/*
 * Builds the merged tree of several commits, used as the base tree of a commit with more than one
 * parent. find_recursive_merge_commits turns a list of commit ids into one flat Merge of ids. It
 * folds each next id in against the merged common ancestors of the ids before it, and it does this
 * with an explicit stack of frames instead of recursion.
 * merge_commit_trees_no_resolve_without_repo reads each term's commit and merges the labeled trees
 * without resolving them. merge_commit_trees returns a single commit's tree directly and otherwise
 * resolves that merge.
 */
#include <optional>

#include "vz_lib/error_value.h"
#include "vz_lib/repo.h"
#include "vz_lib/rewrite.h"
#include "vz_lib/store.h"

namespace vz_lib::rewrite {

using backend::CommitId;
using merge::Merge;

// Example from the test: for ids {4, 5}, the bases of 4 against 5 are {2, 3}, whose own base is 1,
// so that frame yields [2, 1, 3]. Folding it in as a base gives [4, 2, 1, 3, 5].
backend::BackendResult<Merge<CommitId>> find_recursive_merge_commits(const store::Store& store,
                                                                     const index::Index& index,
                                                                     std::vector<CommitId> ids) {
  // Each frame merges its ids one by one; a frame waiting for the bases of
  // its next id has the frame of those bases above it.
  struct Frame {
    std::vector<CommitId> ids;
    size_t next = 1;
    std::optional<Merge<CommitId>> result;
  };
  std::vector<Frame> stack;
  stack.push_back({std::move(ids), 1, std::nullopt});
  std::optional<Merge<CommitId>> returned;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // A frame above has just finished with the bases of ids[next], so the result becomes result
    // minus bases plus ids[next], with the bases in the remove position.
    if (returned) {
      frame.result = merge::flatten_nested(Merge<Merge<CommitId>>::from_vec(
          {std::move(*frame.result), std::move(*returned), Merge<CommitId>::resolved(frame.ids[frame.next])}));
      returned.reset();
      ++frame.next;
    }
    // Empty ids give the root commit and one id gives itself. This also covers a base frame with
    // no common ancestors.
    if (frame.ids.size() < 2) {
      returned = Merge<CommitId>::resolved(frame.ids.empty() ? store.root_commit_id() : frame.ids.front());
      stack.pop_back();
      continue;
    }
    if (!frame.result) frame.result = Merge<CommitId>::resolved(frame.ids.front());
    if (frame.next == frame.ids.size()) {
      returned = std::move(frame.result);
      stack.pop_back();
      continue;
    }
    auto bases = index.common_ancestors(std::span(frame.ids).first(frame.next),
                                        std::span(frame.ids).subspan(frame.next, 1));
    if (!bases) return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(bases.error()))));
    // frame is not used after this push, which may reallocate the stack; each iteration takes
    // stack.back() afresh.
    stack.push_back({std::move(*bases), 1, std::nullopt});
  }
  return std::move(*returned);
}

backend::BackendResult<merged_tree::MergedTree> merge_commit_trees_no_resolve_without_repo(
    const std::shared_ptr<const store::Store>& store, const index::Index& index,
    std::span<const commit::Commit> commits) {
  std::vector<CommitId> ids;
  ids.reserve(commits.size());
  for (const auto& c : commits) ids.push_back(c.id());
  auto terms = find_recursive_merge_commits(*store, index, std::move(ids));
  if (!terms) return std::unexpected(std::move(terms.error()));
  std::vector<merged_tree::LabeledTree> trees;
  for (const CommitId& id : *terms) {
    auto commit = store->get_commit_async(id);
    if (!commit) return std::unexpected(std::move(commit.error()));
    trees.emplace_back(commit->tree(), commit->conflict_label());
  }
  return merged_tree::MergedTree::merge_no_resolve(Merge<merged_tree::LabeledTree>::from_vec(std::move(trees)));
}

}  // namespace vz_lib::rewrite

namespace vz_lib::rewrite {

backend::BackendResult<merged_tree::MergedTree> merge_commit_trees(const repo::Repo& repo,
                                                                   std::span<const commit::Commit> commits) {
  if (commits.size() == 1) return commits.front().tree();
  auto merged = merge_commit_trees_no_resolve_without_repo(repo.store(), repo.index(), commits);
  if (!merged) return merged;
  // A single commit skips the merge and its resolve entirely.
  return std::move(*merged).resolve();
}

}  // namespace vz_lib::rewrite
