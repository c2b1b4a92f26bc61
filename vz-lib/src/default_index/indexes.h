// The default indexes: a composite of commit segments (the newest one either
// a shared segment file or the owned in-memory segment) and the changed-path
// index; the readonly index of one operation and the mutable index a
// transaction or the index builder extends.
#pragma once

#include <memory>
#include <span>
#include <variant>

#include "default_index/changed_path.h"
#include "default_index/composite.h"
#include "default_index/mutable_segment.h"
#include "default_index/readonly.h"
#include "vz_lib/backend.h"
#include "vz_lib/index.h"

namespace vz_lib::default_index {

class CompositeIndex final : public index::Index {
 public:
  CompositeIndex(ReadonlySegmentPtr top, CompositeChangedPathIndex changed_paths)
      : commits_(std::move(top)),
        changed_paths_(std::make_shared<CompositeChangedPathIndex>(std::move(changed_paths))) {}
  CompositeIndex(MutableCommitIndexSegment top, CompositeChangedPathIndex changed_paths)
      : commits_(std::make_shared<MutableCommitIndexSegment>(std::move(top))),
        changed_paths_(std::make_shared<CompositeChangedPathIndex>(std::move(changed_paths))) {}
  // A handle to the same segments and changed paths (nothing copied), for
  // evaluated sets to hold; it sees later additions to this index.
  std::shared_ptr<const CompositeIndex> share() const {
    return std::shared_ptr<const CompositeIndex>(new CompositeIndex(*this));
  }

  const CommitIndexSegment& top_segment() const;
  CompositeCommitIndex commits() const { return CompositeCommitIndex(top_segment()); }
  const ReadonlySegmentPtr* readonly_top() const { return std::get_if<ReadonlySegmentPtr>(&commits_); }
  MutableCommitIndexSegment* mutable_top() const;
  const CompositeChangedPathIndex& changed_path_index() const { return *changed_paths_; }
  // Takes the in-memory top segment out (the index is spent).
  MutableCommitIndexSegment take_mutable_top();
  CompositeChangedPathIndex& changed_path_index() { return *changed_paths_; }
  // The parents of the commit at `pos`, for revision walks.
  ParentPositions adjacent_positions(GlobalCommitPosition pos) const {
    return commits().entry_by_pos(pos).parent_positions();
  }

  index::IndexResult<size_t> shortest_unique_commit_id_prefix_len(const CommitId& id) const override;
  index::IndexResult<PrefixResolution<CommitId>> resolve_commit_id_prefix(const HexPrefix& prefix) const override;
  index::IndexResult<bool> has_id(const CommitId& id) const override;
  index::IndexResult<bool> is_ancestor(const CommitId& ancestor, const CommitId& descendant) const override;
  index::IndexResult<std::vector<CommitId>> common_ancestors(std::span<const CommitId> set1,
                                                             std::span<const CommitId> set2) const override;
  index::IndexResult<std::vector<CommitId>> all_heads_for_gc() const override;
  index::IndexResult<std::vector<CommitId>> heads(std::span<const CommitId> candidates) const override;
  index::IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> changed_paths_in_commit(
      const CommitId& id) const override;
  // The set over a handle of this index (see revset_impl.h).
  std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> evaluate_revset(
      const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>& store) const override;

 private:
  CompositeIndex(const CompositeIndex&) = default;

  std::variant<ReadonlySegmentPtr, std::shared_ptr<MutableCommitIndexSegment>> commits_;
  std::shared_ptr<CompositeChangedPathIndex> changed_paths_;
};

class DefaultReadonlyIndex final : public index::ReadonlyIndex {
 public:
  DefaultReadonlyIndex(ReadonlySegmentPtr top, CompositeChangedPathIndex changed_paths)
      : index_(std::move(top), std::move(changed_paths)) {}

  const CompositeIndex& composite() const { return index_; }
  const ReadonlySegmentPtr& segment() const { return *index_.readonly_top(); }
  const index::Index& as_index() const override { return index_; }
  std::unique_ptr<index::ChangeIdIndex> change_id_index(std::span<const CommitId> heads) const override;
  std::unique_ptr<index::MutableIndex> start_modification() const override;
  std::unique_ptr<DefaultMutableIndex> start_default_modification() const;

 private:
  CompositeIndex index_;
};

class DefaultMutableIndex final : public index::MutableIndex {
 public:
  // An empty index without parent segment and without changed paths.
  static std::unique_ptr<DefaultMutableIndex> full(size_t commit_id_length, size_t change_id_length);
  DefaultMutableIndex(MutableCommitIndexSegment top, CompositeChangedPathIndex changed_paths)
      : index_(std::move(top), std::move(changed_paths)) {}

  const CompositeIndex& composite() const { return index_; }
  CompositeIndex& composite() { return index_; }
  MutableCommitIndexSegment& segment() const { return *index_.mutable_top(); }
  uint32_t num_commits() const { return index_.top_segment().num_commits(); }
  const index::Index& as_index() const override { return index_; }
  std::unique_ptr<index::ChangeIdIndex> change_id_index(std::span<const CommitId> heads) const override;
  index::IndexResult<void> add_commit(const commit::Commit& commit) override;
  index::IndexResult<void> merge_in(const index::ReadonlyIndex& other) override;
  // add_commit with the store's own error.
  backend::BackendResult<void> add_commit_or_backend_error(const commit::Commit& commit);
  // Adds commit data directly (the commit's changed paths are not computed).
  void add_commit_data(CommitId commit_id, ChangeId change_id, std::span<const CommitId> parent_ids) {
    segment().add_commit_data(std::move(commit_id), std::move(change_id), parent_ids);
  }

 private:
  CompositeIndex index_;
};

}  // namespace vz_lib::default_index
