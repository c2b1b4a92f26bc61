/*
 * Evaluates revision sets and drains them into vectors. Evaluation failures and collection
 * failures both go through to_backend_error, so callers see a single error type.
 */
#include "repo/commit_sets.h"

#include "vz_lib/revset_resolve.h"

namespace vz_lib::repo::commit_sets {

backend::BackendResult<std::vector<CommitId>> ids(Expression::Ptr expression, const Repo& repo) {
  auto evaluated = revset::evaluate(std::move(expression), repo);
  if (!evaluated) return std::unexpected(evaluated.error().to_backend_error());
  auto collected = (*evaluated)->collect_commit_ids();
  if (!collected) return std::unexpected(collected.error().to_backend_error());
  return std::move(*collected);
}

backend::BackendResult<std::vector<std::pair<CommitId, ChangeId>>> walk(const Repo& repo, std::vector<CommitId> wanted,
                                                                        std::vector<CommitId> unwanted) {
  // walk_revs starts from commit ids directly, with no revset expression, and collection pairs
  // each commit with its change id.
  auto evaluated = revset::walk_revs(repo, std::move(wanted), std::move(unwanted));
  if (!evaluated) return std::unexpected(evaluated.error().to_backend_error());
  auto collected = (*evaluated)->collect_commit_change_ids();
  if (!collected) return std::unexpected(collected.error().to_backend_error());
  return std::move(*collected);
}

}  // namespace vz_lib::repo::commit_sets
