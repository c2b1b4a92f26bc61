// Preparing and writing commits in a transaction: new commits, rewrites of
// existing ones, and the emptiness tests the rewrite's author rule needs.
#include <fmt/format.h>

#include "default_index/indexes.h"
#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/store.h"

namespace vz_lib::repo {

namespace {

bool record_predecessors_in_commit(const settings::UserSettings& settings) {
  // The built-in layer always gives it; a damaged user value counts as set.
  return settings.get<bool>("experimental.record-predecessors-in-commit").value_or(true);
}

}  // namespace

// Asks the index for the paths the commit changes. `nullopt` means the index has no such record;
// otherwise an empty list means the commit is empty.
backend::BackendResult<std::optional<bool>> is_commit_empty_by_index(const Repo& repo, const CommitId& id) {
  auto paths = repo.index().changed_paths_in_commit(id);
  if (!paths) return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(paths.error()))));
  if (!*paths) return std::nullopt;
  return (*paths)->empty();
}

backend::BackendResult<bool> is_commit_empty(const Repo& repo, const commit::Commit& commit) {
  auto by_index = is_commit_empty_by_index(repo, commit.id());
  if (!by_index) return std::unexpected(std::move(by_index.error()));
  // The inner optional holds the index's answer when there is one; only a missing answer falls
  // through to comparing trees.
  if (*by_index) return **by_index;
  auto parents = commit.parents();
  if (!parents) return std::unexpected(std::move(parents.error()));
  // With one parent, the commit is empty when its tree ids equal the parent's. Other parent counts
  // compare against the merge of the parents' trees.
  if (parents->size() == 1) return parents->front().tree_ids() == commit.tree_ids();
  auto merged = rewrite::merge_commit_trees(repo, *parents);
  if (!merged) return std::unexpected(std::move(merged.error()));
  return merged->tree_ids() == commit.tree_ids();
}

// Copies the predecessor's record, clears its predecessors and sets the committer to the current
// signature. Empty author name or email fields are filled from the committer.
commit_builder::CommitBuilder MutableRepo::rewrite_commit(const commit::Commit& predecessor) {
  const settings::UserSettings& settings = this->settings();
  backend::Commit record = predecessor.store_commit();
  record.predecessors.clear();
  record.committer = settings.signature();
  if (record.author.name.empty()) record.author.name = record.committer.name;
  if (record.author.email.empty()) record.author.email = record.committer.email;
  // When the author is the committer, the description is empty and the commit is empty, the author
  // timestamp is moved to the committer's. If the emptiness check fails, the timestamp is left as
  // it was.
  if (record.author.name == record.committer.name && record.author.email == record.committer.email &&
      predecessor.description().empty()) {
    auto empty = is_commit_empty(*this, predecessor);
    if (empty && *empty) record.author.timestamp = record.committer.timestamp;
  }
  // The builder starts with the predecessor's id as its predecessor list and the predecessor as
  // the rewritten commit; `write` records the rewrite from these.
  commit_builder::DetachedCommitBuilder builder(store(), std::move(record), {predecessor.id()}, predecessor,
                                                settings.sign_settings(), record_predecessors_in_commit(settings));
  return commit_builder::CommitBuilder(*this, std::move(builder));
}

// Each new commit gets a new change id of the store's length, author and committer both set to the
// current signature, and no predecessors.
commit_builder::CommitBuilder MutableRepo::new_commit(std::vector<CommitId> parents, merged_tree::MergedTree tree) {
  const settings::UserSettings& settings = this->settings();
  backend::Commit record;
  record.parents = std::move(parents);
  record.change_id = ChangeId(settings.new_change_id_bytes(store()->change_id_length()));
  record.author = settings.signature();
  record.committer = record.author;
  commit_builder::DetachedCommitBuilder builder(store(), std::move(record), {}, std::nullopt, settings.sign_settings(),
                                                record_predecessors_in_commit(settings));
  builder.set_tree(tree);
  return commit_builder::CommitBuilder(*this, std::move(builder));
}

}  // namespace vz_lib::repo

namespace vz_lib::commit_builder {

void DetachedCommitBuilder::set_tree(const merged_tree::MergedTree& tree) {
  // Stores are compared by pointer, so a tree from a different store object aborts even if it has
  // the same content.
  if (tree.store_ptr() != store_) invariant_failed("a commit's tree belongs to another store");
  record_.root_tree = tree.tree_ids();
  record_.conflict_labels = tree.labels().as_merge();
}

void DetachedCommitBuilder::set_parents(std::vector<backend::CommitId> parents) {
  // An empty parent list aborts at once instead of being written.
  if (parents.empty()) invariant_failed("a commit needs a parent");
  record_.parents = std::move(parents);
}

backend::BackendResult<commit::Commit> DetachedCommitBuilder::write(repo::MutableRepo& repo) && {
  if (record_predecessors_in_commit_) record_.predecessors = predecessors_;
  auto written = write_to_store(store_, std::move(record_), signing_);
  if (!written) return std::unexpected(std::move(written.error()));
  // Only with the default mutable index is the new id looked up, and an id already there fails the
  // write with an error.
  if (dynamic_cast<const default_index::DefaultMutableIndex*>(&repo.mutable_index())) {
    auto known = repo.index().has_id(written->id());
    if (!known) return std::unexpected(backend::BackendError::other(to_error_ptr(std::move(known.error()))));
    if (*known) {
      return std::unexpected(
          backend::BackendError::other(fmt::format("Newly-created commit {} already exists", written->id().hex())));
    }
  }
  // The written commit becomes a head. If this builder came from `rewrite_commit`, the old commit
  // is then mapped to the new one.
  if (auto added = repo.add_head(*written); !added) return std::unexpected(std::move(added.error()));
  repo.set_predecessors(written->id(), predecessors_);
  if (rewritten_) repo.set_rewritten_commit(rewritten_->id(), written->id());
  return std::move(*written);
}

}  // namespace vz_lib::commit_builder
