#include "testing/scratch_repo.h"

#include <unordered_map>

#include "vz_lib/error_value.h"
#include "vz_lib/operation.h"
#include "vz_lib/signing.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"

namespace vz_lib::testing {

namespace {

index::IndexError unsupported() { return index::IndexError::other(make_error("not answered by the scratch index")); }

class FixedRevset final : public revset::Revset {
 public:
  explicit FixedRevset(std::vector<std::pair<CommitId, ChangeId>> pairs) : pairs_(std::move(pairs)) {}
  std::string debug_string() const override { return "FixedRevset"; }
  std::expected<std::vector<CommitId>, revset::RevsetEvaluationError> commit_ids() const override {
    std::vector<CommitId> out;
    for (const auto& p : pairs_) out.push_back(p.first);
    return out;
  }
  std::expected<std::vector<std::pair<CommitId, ChangeId>>, revset::RevsetEvaluationError> commit_change_ids()
      const override {
    return pairs_;
  }
  bool is_empty() const override { return pairs_.empty(); }
  std::pair<size_t, std::optional<size_t>> count_estimate() const override { return {pairs_.size(), pairs_.size()}; }
  std::expected<bool, revset::RevsetEvaluationError> contains(const CommitId& id) const override {
    for (const auto& p : pairs_) {
      if (p.first == id) return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<CommitId, ChangeId>> pairs_;
};

}  // namespace

index::IndexResult<size_t> ScratchIndex::shortest_unique_commit_id_prefix_len(const CommitId&) const {
  return std::unexpected(unsupported());
}

index::IndexResult<object_id::PrefixResolution<CommitId>> ScratchIndex::resolve_commit_id_prefix(
    const object_id::HexPrefix& prefix) const {
  const CommitId* found = nullptr;
  for (const auto& c : commits_) {
    if (!prefix.matches(c.id)) continue;
    if (found && *found != c.id) return object_id::PrefixResolution<CommitId>::ambiguous_match();
    found = &c.id;
  }
  if (!found) return object_id::PrefixResolution<CommitId>::no_match();
  return object_id::PrefixResolution<CommitId>::single_match(*found);
}

index::IndexResult<bool> ScratchIndex::has_id(const CommitId& id) const {
  for (const auto& c : commits_) {
    if (c.id == id) return true;
  }
  return false;
}

index::IndexResult<bool> ScratchIndex::is_ancestor(const CommitId&, const CommitId&) const {
  return std::unexpected(unsupported());
}
index::IndexResult<std::vector<CommitId>> ScratchIndex::common_ancestors(std::span<const CommitId>,
                                                                         std::span<const CommitId>) const {
  return std::unexpected(unsupported());
}
index::IndexResult<std::vector<CommitId>> ScratchIndex::all_heads_for_gc() const { return std::unexpected(unsupported()); }
index::IndexResult<std::vector<CommitId>> ScratchIndex::heads(std::span<const CommitId>) const {
  return std::unexpected(unsupported());
}
index::IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> ScratchIndex::changed_paths_in_commit(
    const CommitId&) const {
  return std::optional<std::vector<repo_path::RepoPathBuf>>();
}

std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> ScratchIndex::evaluate_revset(
    const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>&) const {
  evaluated_.push_back(expression.debug_string());
  if (fail_evaluation_) return std::unexpected(revset::RevsetEvaluationError::other(make_error("evaluation failed")));
  return std::make_unique<FixedRevset>(fixed_set_);
}

std::optional<index::ResolvedChangeTargets> ScratchIndex::targets(const ChangeId& change_id,
                                                                  const std::unordered_set<CommitId>& heads) const {
  // Visible: an ancestor of a head (parents are added before children).
  std::unordered_set<CommitId> visible;
  for (auto it = commits_.rbegin(); it != commits_.rend(); ++it) {
    if (heads.contains(it->id) || visible.contains(it->id)) {
      visible.insert(it->id);
      visible.insert(it->parents.begin(), it->parents.end());
    }
  }
  index::ResolvedChangeTargets out;
  for (auto it = commits_.rbegin(); it != commits_.rend(); ++it) {
    if (it->change_id != change_id) continue;
    out.targets.emplace_back(it->id, visible.contains(it->id) ? index::ResolvedChangeState::kVisible
                                                              : index::ResolvedChangeState::kHidden);
  }
  if (out.targets.empty()) return std::nullopt;
  return out;
}

std::shared_ptr<const ScratchRepo> ScratchRepo::init(const std::filesystem::path& dir) {
  for (const char* d : {"store/commits", "store/trees", "store/files", "store/symlinks", "op_store/operations",
                        "op_store/views"}) {
    std::filesystem::create_directories(dir / d);
  }
  std::shared_ptr<const store::Store> store =
      store::Store::create(simple_backend::SimpleBackend::load(dir / "store"), signing::Signer(), {});
  std::shared_ptr<const op_store::OpStore> op_store =
      simple_op_store::SimpleOpStore::load(dir / "op_store", {store->root_commit_id()});
  auto index = std::make_shared<ScratchIndex>();
  index->add({store->root_commit_id(), store->root_change_id(), {}});
  const op_store::OperationId root_id = op_store->root_operation_id();
  operation::Operation root(op_store, root_id, *op_store->read_operation(root_id));
  view::View view(*root.view());
  return std::make_shared<const ScratchRepo>(store, op_store, std::move(index), std::move(root), std::move(view));
}

std::shared_ptr<const ScratchRepo> ScratchRepo::with_view(op_store::View view, std::string description) const {
  op_store::Operation record;
  record.view_id = *op_store_->write_view(view);
  record.parents = {operation_.id()};
  record.metadata.description = std::move(description);
  record.metadata.end_time.timestamp.value = static_cast<int64_t>(index_->commits().size());
  const op_store::OperationId id = *op_store_->write_operation(record);
  return std::make_shared<const ScratchRepo>(store_, op_store_, index_,
                                             operation::Operation(op_store_, id, std::move(record)),
                                             view::View(std::move(view)));
}

index::IndexResult<std::optional<index::ResolvedChangeTargets>> ScratchRepo::resolve_change_id(
    const ChangeId& change_id) const {
  return index_->targets(change_id, view_.store_view().head_ids);
}

index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> ScratchRepo::resolve_change_id_prefix(
    const object_id::HexPrefix& prefix) const {
  using Resolution = object_id::PrefixResolution<index::ResolvedChangeTargets>;
  const ChangeId* found = nullptr;
  for (const auto& c : index_->commits()) {
    if (!prefix.matches(c.change_id)) continue;
    if (found && *found != c.change_id) return Resolution::ambiguous_match();
    found = &c.change_id;
  }
  if (!found) return Resolution::no_match();
  return Resolution::single_match(*index_->targets(*found, view_.store_view().head_ids));
}

std::expected<std::shared_ptr<const repo::ReadonlyRepo>, repo::RepoLoaderError> ScratchRepo::reload_at(
    const operation::Operation& op) const {
  auto view = op.view();
  if (!view) return std::unexpected(repo::RepoLoaderError{to_error_ptr(std::move(view.error()))});
  return std::make_shared<const ScratchRepo>(store_, op_store_, index_, op, std::move(*view));
}

}  // namespace vz_lib::testing
