/*
 * Implements the in-memory scratch index and the repository built on it. ScratchIndex answers
 * commit-id and change-id lookups by scanning its commit table, gives a FixedRevset of the preset
 * pairs for every evaluation, and fails the remaining queries with an index error.
 * ScratchReadonlyIndex and ScratchIndexStore wrap one shared ScratchIndex, so every operation the
 * loader opens sees the same table. ScratchRepo::init creates the native stores on disk and seeds
 * the table with the root commit; with_view then stacks operations while sharing the loader and
 * the index.
 */
#include "testing/scratch_repo.h"

#include <unordered_map>

#include "testing/test_settings.h"
#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/operation.h"
#include "vz_lib/signing.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"

namespace vz_lib::testing {

namespace {

// The error the unanswered queries give, so callers get a failure value rather than a stopped
// process.
index::IndexError unsupported() { return index::IndexError::other(make_error("not answered by the scratch index")); }

template <typename T>
class ListStream final : public revset::RevsetStream<T> {
 public:
  explicit ListStream(std::vector<T> items) : items_(std::move(items)) {}
  // Yields the items in order, moving each one out, so a stream gives each item once and then
  // nullopt.
  std::optional<std::expected<T, revset::RevsetEvaluationError>> next() override {
    if (at_ == items_.size()) return std::nullopt;
    return std::move(items_[at_++]);
  }

 private:
  std::vector<T> items_;
  size_t at_ = 0;
};

// A revision set of exactly the given pairs, in their given order, with no graph edges and
// containment answered by a linear search.
class FixedRevset final : public revset::Revset {
 public:
  explicit FixedRevset(std::vector<std::pair<CommitId, ChangeId>> pairs) : pairs_(std::move(pairs)) {}
  std::string debug_string() const override { return "FixedRevset"; }
  std::string debug_string_multi_line() const override { return "FixedRevset"; }
  std::unique_ptr<revset::RevsetStream<CommitId>> stream() const override {
    std::vector<CommitId> out;
    for (const auto& p : pairs_) out.push_back(p.first);
    return std::make_unique<ListStream<CommitId>>(std::move(out));
  }
  std::unique_ptr<revset::RevsetStream<std::pair<CommitId, ChangeId>>> commit_change_ids() const override {
    return std::make_unique<ListStream<std::pair<CommitId, ChangeId>>>(pairs_);
  }
  std::unique_ptr<revset::RevsetStream<revset::GraphNode>> stream_graph() const override {
    std::vector<revset::GraphNode> out;
    // Each node has an empty edge list, so a graph walk sees unconnected commits.
    for (const auto& p : pairs_) out.emplace_back(p.first, std::vector<revset::GraphEdge<CommitId>>{});
    return std::make_unique<ListStream<revset::GraphNode>>(std::move(out));
  }
  std::expected<bool, revset::RevsetEvaluationError> is_empty() const override { return pairs_.empty(); }
  std::expected<std::pair<size_t, std::optional<size_t>>, revset::RevsetEvaluationError> count_estimate()
      const override {
    // The lower and upper bounds are both the exact size, e.g. (3, 3) for three pairs.
    return std::pair<size_t, std::optional<size_t>>{pairs_.size(), pairs_.size()};
  }
  revset::ContainingFn containing_fn() const override {
    // The lambda captures its own copy of the pairs, so it stays valid after the revset is gone.
    return [pairs = pairs_](const CommitId& id) -> std::expected<bool, revset::RevsetEvaluationError> {
      for (const auto& p : pairs) {
        if (p.first == id) return true;
      }
      return false;
    };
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
    // A prefix that matches several rows of the same id, as when a commit was added twice, is
    // still a single match; only two different ids make it ambiguous. With ids ab12 and ab34, the
    // prefix ab is ambiguous and ab1 is a single match.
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
  // Succeeds with no value, unlike the other unanswered queries, which fail.
  return std::optional<std::vector<repo_path::RepoPathBuf>>();
}

std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> ScratchIndex::evaluate_revset(
    const revset::ResolvedExpression& expression, const std::shared_ptr<const store::Store>&) const {
  // The expression is recorded before the failure check, so evaluated() lists failed evaluations
  // too.
  evaluated_.push_back(expression.debug_string());
  if (fail_evaluation_) return std::unexpected(revset::RevsetEvaluationError::other(make_error("evaluation failed")));
  // Every evaluation gives the same preset pairs, whatever the expression.
  return std::make_unique<FixedRevset>(fixed_set_);
}

std::optional<index::ResolvedChangeTargets> ScratchIndex::targets(const ChangeId& change_id,
                                                                  const std::unordered_set<CommitId>& heads) const {
  // Visible: an ancestor of a head (parents are added before children).
  std::unordered_set<CommitId> visible;
  // Walks from newest to oldest. A commit is visible if it is a head or was marked by a child, and
  // each visible commit then marks its parents. With R, A (parent R), B (parent A) and heads {B}:
  // B marks A, A marks R, so all three are visible, and a later non-head commit stays hidden.
  for (auto it = commits_.rbegin(); it != commits_.rend(); ++it) {
    if (heads.contains(it->id) || visible.contains(it->id)) {
      visible.insert(it->id);
      visible.insert(it->parents.begin(), it->parents.end());
    }
  }
  index::ResolvedChangeTargets out;
  // The same reverse walk lists the targets newest first, each commit of the change marked visible
  // or hidden.
  for (auto it = commits_.rbegin(); it != commits_.rend(); ++it) {
    if (it->change_id != change_id) continue;
    out.targets.emplace_back(it->id, visible.contains(it->id) ? index::ResolvedChangeState::kVisible
                                                              : index::ResolvedChangeState::kHidden);
  }
  // A change id that no commit carries gives nullopt rather than an empty list.
  if (out.targets.empty()) return std::nullopt;
  return out;
}

namespace {

// Answers change-id prefixes over the shared table as seen from the heads given at creation. The
// heads are copied into a set, since a span does not own its elements.
class ScratchChangeIdIndex final : public index::ChangeIdIndex {
 public:
  ScratchChangeIdIndex(std::shared_ptr<const ScratchIndex> index, std::span<const CommitId> heads)
      : index_(std::move(index)), heads_(heads.begin(), heads.end()) {}

  index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> resolve_prefix(
      const object_id::HexPrefix& prefix) const override {
    using Resolution = object_id::PrefixResolution<index::ResolvedChangeTargets>;
    const ChangeId* found = nullptr;
    for (const auto& c : index_->commits()) {
      if (!prefix.matches(c.change_id)) continue;
      // Several commits carrying one change id count as one match; only two distinct change ids
      // are ambiguous.
      if (found && *found != c.change_id) return Resolution::ambiguous_match();
      found = &c.change_id;
    }
    if (!found) return Resolution::no_match();
    // targets cannot be null here, because found points at a commit with this change id.
    return Resolution::single_match(*index_->targets(*found, heads_));
  }
  index::IndexResult<size_t> shortest_unique_prefix_len(const ChangeId&) const override {
    return std::unexpected(unsupported());
  }

 private:
  std::shared_ptr<const ScratchIndex> index_;
  std::unordered_set<CommitId> heads_;
};

class ScratchReadonlyIndex final : public index::ReadonlyIndex {
 public:
  explicit ScratchReadonlyIndex(std::shared_ptr<const ScratchIndex> index) : index_(std::move(index)) {}
  // Gives the shared ScratchIndex itself, so commits added through ScratchRepo::mutable_index
  // appear here.
  const index::Index& as_index() const override { return *index_; }
  std::unique_ptr<index::ChangeIdIndex> change_id_index(std::span<const CommitId> heads) const override {
    return std::make_unique<ScratchChangeIdIndex>(index_, heads);
  }
  std::unique_ptr<index::MutableIndex> start_modification() const override {
    // No transaction may write to this index; commits enter only through add().
    invariant_failed("the scratch index is never modified by a transaction");
  }

 private:
  std::shared_ptr<const ScratchIndex> index_;
};

// Every operation has the one scratch index.
class ScratchIndexStore final : public index::IndexStore {
 public:
  explicit ScratchIndexStore(std::shared_ptr<const ScratchReadonlyIndex> index) : index_(std::move(index)) {}
  std::string_view name() const override { return "scratch"; }
  index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> get_index_at_op(
      const operation::Operation&, const std::shared_ptr<const store::Store>&,
      const NoticeSink&) const override {
    // The same index for every operation, whatever the operation and store.
    return index_;
  }
  index::IndexStoreResult<std::shared_ptr<const index::ReadonlyIndex>> write_index(
      std::unique_ptr<index::MutableIndex>, const operation::Operation&) const override {
    // The mutable index is dropped, and the shared index stands for the result.
    return index_;
  }

 private:
  std::shared_ptr<const ScratchReadonlyIndex> index_;
};

}  // namespace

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
  // The root commit is the first row and has no parents, so lookups of it succeed before any other
  // commit is added.
  index->add({store->root_commit_id(), store->root_change_id(), {}});
  auto readonly = std::make_shared<const ScratchReadonlyIndex>(index);
  // The loader carries the scratch index store, so reloading at any operation gives back this same
  // index.
  repo::RepoLoader loader(settings_with(""), store, op_store, nullptr, std::make_shared<ScratchIndexStore>(readonly),
                          nullptr);
  operation::Operation root = loader.root_operation();
  view::View view(*root.view());
  return std::make_shared<const ScratchRepo>(std::move(loader), std::move(root), std::move(view), std::move(readonly),
                                             std::move(index));
}

std::shared_ptr<const ScratchRepo> ScratchRepo::with_view(op_store::View view, std::string description) const {
  const auto& op_store = this->op_store();
  op_store::Operation record;
  record.view_id = *op_store->write_view(view);
  record.parents = {operation().id()};
  record.metadata.description = std::move(description);
  // The end time is the table's commit count rather than a clock reading, e.g. 3 after the root
  // and two adds.
  record.metadata.end_time.timestamp.value = static_cast<int64_t>(index_->commits().size());
  const op_store::OperationId id = *op_store->write_operation(record);
  // The new repository shares the loader, the readonly index and the table with this one, so later
  // adds are seen by both.
  return std::make_shared<const ScratchRepo>(loader(), operation::Operation(op_store, id, std::move(record)),
                                             view::View(std::move(view)), readonly_index_ptr(), index_);
}

}  // namespace vz_lib::testing
