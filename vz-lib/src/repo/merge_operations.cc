// Merging a list of operations into one: a stack of merge frames, each the
// transaction of a list's first operation into which the others are merged
// in turn; several merge bases are first merged into an operation of their
// own on a frame above.
#include <fmt/format.h>

#include <map>

#include "util/invariant.h"
#include "vz_lib/error_value.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/repo.h"
#include "vz_lib/transaction.h"

namespace vz_lib::repo {

namespace {

using operation::Operation;
using op_store::OperationId;

// Ids come out in list order, so the cache keys below depend on the order of the operations.
std::vector<OperationId> ids_of(const std::vector<Operation>& ops) {
  std::vector<OperationId> ids;
  for (const Operation& op : ops) ids.push_back(op.id());
  return ids;
}

// A merge in progress: `index` is the next entry of `ops` to merge into `tx`, starting at 1
// because `tx` was opened at ops[0]; when it reaches ops.size() the transaction is written.
struct Frame {
  size_t index = 1;
  std::vector<Operation> ops;
  transaction::Transaction tx;
};

}  // namespace

// Works with an explicit stack rather than recursion: the frame on top runs one merge step per
// loop turn, and a frame whose merge bases are not yet merged waits below a frame that merges
// them.
RepoLoaderResult<std::pair<std::shared_ptr<const ReadonlyRepo>, size_t>> RepoLoader::merge_operations(
    std::vector<Operation> ops, const std::optional<ref_name::WorkspaceNameBuf>& workspace_name,
    const std::optional<std::string>& description) const {
  using Result = std::pair<std::shared_ptr<const ReadonlyRepo>, size_t>;
  if (ops.size() < 2) {
    // An empty list loads the root operation and a single one loads that operation; neither writes
    // anything and both report zero rebased commits.
    auto repo = load_at(ops.empty() ? root_operation() : ops.front());
    if (!repo) return std::unexpected(std::move(repo.error()));
    return Result{std::move(*repo), 0};
  }
  // After the loop the written result is looked up under the ids of the input operations, in their
  // given order.
  const std::vector<OperationId> final_key = ids_of(ops);
  // Common ancestors are cached per pair of (transaction's current parent ids, other operation
  // id), and written merges by the ids of the operations they merged.
  std::map<std::pair<std::vector<OperationId>, OperationId>, std::vector<Operation>> ancestor_cache;
  std::map<std::vector<OperationId>, Operation> merged_cache;
  // Sums rebased commits over every frame, including frames that only merge bases.
  size_t rebased = 0;

  const auto start = [this](const Operation& op) -> RepoLoaderResult<transaction::Transaction> {
    auto repo = load_at(op);
    if (!repo) return std::unexpected(std::move(repo.error()));
    return (*repo)->start_transaction();
  };
  auto first = start(ops.front());
  if (!first) return std::unexpected(std::move(first.error()));
  // Only the outermost transaction gets the workspace name; frames that merge bases are started
  // without it.
  if (workspace_name) first->set_workspace_name(*workspace_name);
  std::vector<Frame> stack;
  stack.push_back(Frame{1, std::move(ops), std::move(*first)});

  while (!stack.empty()) {
    // The frame is taken out by move and pushed back after each step, so the loop keeps revisiting
    // it until it is written.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.index == frame.ops.size()) {
      // The caller's description, when given, is used for base-merging frames as well; otherwise
      // three operations give "merge 3 operations".
      std::string text = description ? *description : fmt::format("merge {} operations", frame.ops.size());
      auto written = std::move(frame.tx).write(std::move(text));
      if (!written) {
        return std::unexpected(RepoLoaderError::transaction_commit(to_error_ptr(std::move(written.error()))));
      }
      // Recording under the frame's own op ids lets an outer frame find its merged base and the
      // final lookup find the result.
      merged_cache.insert_or_assign(ids_of(frame.ops), (*written)->operation());
      continue;
    }
    const Operation other = frame.ops[frame.index];
    // The key uses the transaction's current parent operations, because the common ancestors are
    // computed against them and not only against ops[0].
    auto key = std::make_pair(ids_of(frame.tx.parent_ops()), other.id());
    auto cached = ancestor_cache.find(key);
    if (cached == ancestor_cache.end()) {
      auto ancestors = op_walk::closest_common_ancestors(frame.tx.parent_ops(), other);
      if (!ancestors) return std::unexpected(RepoLoaderError::op_store(std::move(ancestors.error())));
      // Every pair is expected to share an ancestor; an empty result stops on a failed invariant.
      if (ancestors->empty()) invariant_failed("operations without a common ancestor");
      cached = ancestor_cache.emplace(std::move(key), std::move(*ancestors)).first;
    }
    const std::vector<Operation>& ancestors = cached->second;
    std::optional<Operation> base;
    // One closest ancestor is used directly as the base; several need a single merged operation
    // first.
    if (ancestors.size() == 1) {
      base = ancestors.front();
    } else if (auto merged = merged_cache.find(ids_of(ancestors)); merged != merged_cache.end()) {
      base = merged->second;
    } else {
      // The current frame goes back unchanged under a new frame for the ancestors; for ancestors
      // [X, Y] that frame writes a merge keyed [X, Y], and the retried step then finds it in
      // merged_cache.
      auto tx = start(ancestors.front());
      if (!tx) return std::unexpected(std::move(tx.error()));
      // Copied because `ancestors` points into the cache, and the frame needs its own list.
      std::vector<Operation> ancestor_ops = ancestors;
      stack.push_back(std::move(frame));
      stack.push_back(Frame{1, std::move(ancestor_ops), std::move(*tx)});
      continue;
    }
    auto merged = frame.tx.merge_operation(*base, other);
    if (!merged) return std::unexpected(std::move(merged.error()));
    // Rebasing after each merge means the next merge into this transaction starts from rewritten
    // descendants.
    auto count = frame.tx.repo_mut().rebase_descendants();
    if (!count) return std::unexpected(RepoLoaderError::backend(std::move(count.error())));
    rebased += *count;
    ++frame.index;
    stack.push_back(std::move(frame));
  }
  // The outermost frame's ops were the input list, so its write must have been recorded under
  // `final_key`.
  auto final_op = merged_cache.find(final_key);
  if (final_op == merged_cache.end()) invariant_failed("the merged operation was not written");
  // Reloading at the written operation gives the readonly repository returned to the caller.
  auto repo = load_at(final_op->second);
  if (!repo) return std::unexpected(std::move(repo.error()));
  return Result{std::move(*repo), rebased};
}

}  // namespace vz_lib::repo
