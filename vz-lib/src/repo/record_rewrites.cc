// Inferring rewrites and abandonments between two head sets by change id.
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "repo/commit_sets.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

// Infers rewrites from two head sets by change id. `removed` (walked from the old heads against
// the new) is grouped by change id, and each `added` commit with a matching change id becomes a
// successor. One successor records a rewrite and several record a divergence. Example: old head X
// and new head X2 with the same change id record X rewritten to X2.
backend::BackendResult<void> MutableRepo::record_rewrites(std::span<const CommitId> old_heads,
                                                          std::span<const CommitId> new_heads) {
  const std::vector<CommitId> olds(old_heads.begin(), old_heads.end());
  const std::vector<CommitId> news(new_heads.begin(), new_heads.end());
  auto removed = commit_sets::walk(*this, olds, news);
  if (!removed) return std::unexpected(std::move(removed.error()));
  std::unordered_map<ChangeId, std::vector<CommitId>> removed_by_change;
  for (auto& [id, change_id] : *removed) {
    removed_by_change[change_id].push_back(std::move(id));
  }
  // Nothing was removed, so the second walk is skipped.
  if (removed_by_change.empty()) return {};

  std::unordered_map<CommitId, std::vector<CommitId>> successors;
  std::unordered_set<ChangeId> present;
  auto added = commit_sets::walk(*this, news, olds);
  if (!added) return std::unexpected(std::move(added.error()));
  for (auto& [id, change_id] : *added) {
    if (auto it = removed_by_change.find(change_id); it != removed_by_change.end()) {
      for (const CommitId& old_id : it->second) successors[old_id].push_back(id);
    }
    // Every added change id is noted, matched or not, so that only change ids with no added commit
    // at all are abandoned below.
    present.insert(std::move(change_id));
  }
  for (auto& [old_id, new_ids] : successors) {
    if (new_ids.size() == 1) {
      set_rewritten_commit(old_id, std::move(new_ids.front()));
    } else {
      set_divergent_rewrite(old_id, std::move(new_ids));
    }
  }
  for (const auto& [change_id, old_ids] : removed_by_change) {
    if (present.contains(change_id)) continue;
    // Each abandoned commit is read from the store so that its own parents become its
    // replacements.
    for (const CommitId& old_id : old_ids) {
      auto old_commit = store()->get_commit_async(old_id);
      if (!old_commit) return std::unexpected(std::move(old_commit.error()));
      record_abandoned_commit(*old_commit);
    }
  }
  return {};
}

}  // namespace vz_lib::repo
