/*
 * Backs the evaluated set's operations with walks over index positions. Each stream, emptiness
 * check, count and membership test asks the inner set for a fresh positions walk and reads entries
 * through the shared index handle. Each operation checks the handle when it starts, and stream
 * reads check it again on every item. Graph streams wrap the walk in a pruning RevsetGraphWalk and
 * turn edge positions into commit ids, while membership tests share one lazily pulled walk through
 * a shared state.
 */
#include "default_index/revset_impl.h"

#include <algorithm>

#include "default_index/indexes.h"
#include "default_index/revset_graph_iterator.h"
#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {

// Nothing at the end, otherwise an error or a value; this is the shape every stream's next
// returns.
template <typename T>
using Item = std::optional<std::expected<T, RevsetEvaluationError>>;

// Positions of a fresh walk translated through the index.
template <typename T, typename F>
class PositionStream final : public revset::RevsetStream<T> {
 public:
  // The stream holds its own copy of the handle, so the index stays alive as long as the stream
  // does.
  PositionStream(IndexHandle index, PositionsWalkPtr walk, F f)
      : index_(std::move(index)), walk_(std::move(walk)), f_(std::move(f)) {}
  Item<T> next() override {
    // The index is checked on every item, not only when the stream was made.
    const CompositeIndex& index = index_.get();
    auto item = walk_->next(index);
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(std::move(item->error()));
    return f_(index.commits().entry_by_pos(**item));
  }

 private:
  IndexHandle index_;
  PositionsWalkPtr walk_;
  F f_;
};

// Lets F be deduced from the lambda while T is given explicitly.
template <typename T, typename F>
std::unique_ptr<revset::RevsetStream<T>> position_stream(IndexHandle index, PositionsWalkPtr walk, F f) {
  return std::make_unique<PositionStream<T, F>>(std::move(index), std::move(walk), std::move(f));
}

class GraphStream final : public revset::RevsetStream<revset::GraphNode> {
 public:
  // `true` turns on pruning of edges implied by other edges.
  GraphStream(IndexHandle index, PositionsWalkPtr walk) : index_(std::move(index)), walk_(std::move(walk), true) {}
  Item<revset::GraphNode> next() override {
    const CompositeIndex& index = index_.get();
    auto item = walk_.next(index);
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(std::move(item->error()));
    const CompositeCommitIndex commits = index.commits();
    std::vector<revset::GraphEdge<CommitId>> edges;
    edges.reserve((*item)->second.size());
    // Edges keep the walk's order and kinds; only their positions become commit ids.
    for (const PositionEdge& e : (*item)->second) edges.push_back({commits.entry_by_pos(e.target).commit_id(), e.kind});
    return revset::GraphNode{commits.entry_by_pos((*item)->first).commit_id(), std::move(edges)};
  }

 private:
  IndexHandle index_;
  RevsetGraphWalk walk_;
};

// The membership state: the prefix of one walk pulled so far.
struct ContainingState {
  // One state per membership function, so copies of the returned function share one pulled prefix.
  IndexHandle index;
  PositionsWalkPtr walk;
  std::vector<GlobalCommitPosition> consumed;  // descending
  // Set while a test is pulling the walk, to catch a test re-entered from inside the walk.
  bool busy = false;
};

}  // namespace

// Records the top segment's commit count at creation; only this count is compared later.
IndexHandle::IndexHandle(std::shared_ptr<const CompositeIndex> index)
    : index_(std::move(index)), num_commits_(index_->top_segment().num_commits()) {}

const CompositeIndex& IndexHandle::get() const {
  // A set made when the top segment held 100 commits and read after it grew to 101 stops the
  // process here.
  if (index_->top_segment().num_commits() != num_commits_) {
    invariant_failed("a revision set was read after its index changed");
  }
  return *index_;
}

DebugText RevsetImpl::debug_text() const {
  return std::move(DebugText::record("RevsetImpl").field("inner", inner_->debug_text()).etc());
}

std::string RevsetImpl::debug_string() const { return debug_text().one_line(); }

std::string RevsetImpl::debug_string_multi_line() const { return debug_text().multi_line(); }

std::unique_ptr<revset::RevsetStream<CommitId>> RevsetImpl::stream() const {
  // Called for the check alone, so a changed index fails when the stream is asked for, not at its
  // first item.
  index_.get();
  return position_stream<CommitId>(index_, inner_->positions(), [](const CommitEntry& e) { return e.commit_id(); });
}

std::unique_ptr<revset::RevsetStream<std::pair<CommitId, ChangeId>>> RevsetImpl::commit_change_ids() const {
  index_.get();
  return position_stream<std::pair<CommitId, ChangeId>>(
      index_, inner_->positions(), [](const CommitEntry& e) { return std::pair{e.commit_id(), e.change_id()}; });
}

std::unique_ptr<revset::RevsetStream<revset::GraphNode>> RevsetImpl::stream_graph() const {
  index_.get();
  return std::make_unique<GraphStream>(index_, inner_->positions());
}

std::expected<bool, RevsetEvaluationError> RevsetImpl::is_empty() const {
  const CompositeIndex& index = index_.get();
  auto item = inner_->positions()->next(index);
  // Only the first item is pulled; the set is empty when the walk ends at once.
  if (!item) return true;
  if (!*item) return std::unexpected(std::move(item->error()));
  return false;
}

std::expected<std::pair<size_t, std::optional<size_t>>, RevsetEvaluationError> RevsetImpl::count_estimate() const {
  const CompositeIndex& index = index_.get();
  PositionsWalkPtr walk = inner_->positions();
  size_t n = 0;
  // The whole walk is drained, so the estimate is exact: n is both the lower and the upper bound.
  while (auto item = walk->next(index)) {
    if (!*item) return std::unexpected(std::move(item->error()));
    ++n;
  }
  return std::pair<size_t, std::optional<size_t>>{n, n};
}

revset::ContainingFn RevsetImpl::containing_fn() const {
  index_.get();
  // The returned function shares this state and pulls the walk lazily across calls.
  auto state = std::make_shared<ContainingState>(ContainingState{index_, inner_->positions(), {}, false});
  return [state](const CommitId& id) -> std::expected<bool, RevsetEvaluationError> {
    const CompositeIndex& index = state->index.get();
    const auto pos = index.commits().commit_id_to_pos(id);
    // An id the index does not know is reported absent without pulling the walk.
    if (!pos) return false;
    if (state->busy) invariant_failed("a membership test was called again from inside a call");
    state->busy = true;
    std::vector<GlobalCommitPosition>& consumed = state->consumed;
    // Pulls until the last consumed position is at or below the target, or until the input ends.
    // With 50, 40 and 30 consumed, asking for 35 pulls nothing and answers false, while asking for
    // 20 pulls further.
    while (consumed.empty() || consumed.back() > *pos) {
      auto item = state->walk->next(index);
      if (!item) break;
      if (!*item) {
        // `busy` is cleared before the error is returned, so later tests still run.
        state->busy = false;
        return std::unexpected(std::move(item->error()));
      }
      consumed.push_back(**item);
    }
    state->busy = false;
    return std::binary_search(consumed.begin(), consumed.end(), *pos, std::greater<>());
  };
}

}  // namespace vz_lib::default_index
