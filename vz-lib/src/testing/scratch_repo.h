// A small repository for tests and the expression driver: the real native
// store and operation store in a directory, views written as operations,
// and a commit table in memory in place of the commit index (its revision
// sets are a fixed list of commits, since it evaluates nothing).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vz_lib/index.h"
#include "vz_lib/op_store.h"
#include "vz_lib/operation.h"
#include "vz_lib/repo.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::testing {

using backend::ChangeId;
using backend::CommitId;

struct ScratchCommit {
  CommitId id;
  ChangeId change_id;
  std::vector<CommitId> parents;
};

// Every commit ever added, in the order added (the index position).
class ScratchIndex final : public index::Index {
 public:
  void add(ScratchCommit commit) { commits_.push_back(std::move(commit)); }
  const std::vector<ScratchCommit>& commits() const { return commits_; }
  // What evaluate_revset answers, and the engine forms it was given.
  void set_fixed_set(std::vector<std::pair<CommitId, ChangeId>> pairs) { fixed_set_ = std::move(pairs); }
  const std::vector<std::string>& evaluated() const { return evaluated_; }
  void fail_evaluation(bool fail) { fail_evaluation_ = fail; }

  index::IndexResult<size_t> shortest_unique_commit_id_prefix_len(const CommitId& id) const override;
  index::IndexResult<object_id::PrefixResolution<CommitId>> resolve_commit_id_prefix(
      const object_id::HexPrefix& prefix) const override;
  index::IndexResult<bool> has_id(const CommitId& id) const override;
  index::IndexResult<bool> is_ancestor(const CommitId& ancestor, const CommitId& descendant) const override;
  index::IndexResult<std::vector<CommitId>> common_ancestors(std::span<const CommitId> set1,
                                                             std::span<const CommitId> set2) const override;
  index::IndexResult<std::vector<CommitId>> all_heads_for_gc() const override;
  index::IndexResult<std::vector<CommitId>> heads(std::span<const CommitId> candidates) const override;
  index::IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> changed_paths_in_commit(
      const CommitId& id) const override;
  std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> evaluate_revset(
      const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>& store) const override;

  // The targets of `change_id` as seen from `heads`, newest first.
  std::optional<index::ResolvedChangeTargets> targets(const ChangeId& change_id,
                                                      const std::unordered_set<CommitId>& heads) const;

 private:
  std::vector<ScratchCommit> commits_;
  std::vector<std::pair<CommitId, ChangeId>> fixed_set_;
  bool fail_evaluation_ = false;
  mutable std::vector<std::string> evaluated_;
};

// A repository over the scratch index; its loader reloads it at other
// operations with the same index.
class ScratchRepo final : public repo::ReadonlyRepo {
 public:
  // A repository in `dir` (created if needed) at its root operation.
  static std::shared_ptr<const ScratchRepo> init(const std::filesystem::path& dir);

  ScratchRepo(repo::RepoLoader loader, operation::Operation operation, view::View view,
              std::shared_ptr<const index::ReadonlyIndex> readonly, std::shared_ptr<ScratchIndex> index)
      : ReadonlyRepo(std::move(loader), std::move(operation), std::move(view), std::move(readonly)),
        index_(std::move(index)) {}

  // A new operation on top of this one with `view`; the repository there.
  std::shared_ptr<const ScratchRepo> with_view(op_store::View view, std::string description = "test") const;
  ScratchIndex& mutable_index() const { return *index_; }

 private:
  std::shared_ptr<ScratchIndex> index_;
};

}  // namespace vz_lib::testing
