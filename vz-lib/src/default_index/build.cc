// Building the index of an operation from the operation log: every commit
// the operations since the nearest linked ancestor name (with the ancestors
// the starting index lacks) is added parents first, then the index is saved.
#include <sys/stat.h>

#include <unordered_map>

#include "default_index/indexes.h"
#include "vz_lib/commit.h"
#include "vz_lib/dag_walk_async.h"
#include "vz_lib/default_index.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/operation.h"
#include "vz_lib/store.h"

namespace vz_lib::default_index {
namespace {

using op_store::OperationId;

// A commit to index and the operation on whose account it is indexed;
// ordered by committer time, then commit id, then operation id. Only what
// the index needs is kept, so that a large build holds little per commit.
struct WalkNode {
  int64_t committer_millis = 0;
  CommitId id;
  ChangeId change_id;
  std::vector<CommitId> parent_ids;
  OperationId op_id;

  static WalkNode of(const commit::Commit& commit, OperationId op_id) {
    return {commit.committer().timestamp.timestamp.value, commit.id(), commit.change_id(), commit.parent_ids(),
            std::move(op_id)};
  }
  friend bool operator==(const WalkNode& a, const WalkNode& b) { return a.id == b.id && a.op_id == b.op_id; }
  friend std::strong_ordering operator<=>(const WalkNode& a, const WalkNode& b) {
    if (auto c = a.committer_millis <=> b.committer_millis; c != 0) return c;
    if (auto c = a.id <=> b.id; c != 0) return c;
    return a.op_id <=> b.op_id;
  }
};

bool is_linked(const std::filesystem::path& dir, const OperationId& id) {
  struct stat st {};
  const auto path = dir / "op_links" / id.hex();
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every commit id an operation names, each entered with the first (newest)
// operation naming it.
void collect_commit_ids(const operation::Operation& op, const view::View& view,
                        std::unordered_map<CommitId, OperationId>& out) {
  const auto add = [&](const CommitId& id) {
    out.try_emplace(id, op.id());
    return true;
  };
  if (const auto& predecessors = op.store_operation().commit_predecessors) {
    for (const auto& [id, preds] : *predecessors) {
      add(id);
      for (const CommitId& pred : preds) add(pred);
    }
  }
  view.all_referenced_commit_ids(add);
}

}  // namespace

StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> DefaultIndexStore::build_index_at_operation(
    const operation::Operation& op, const std::shared_ptr<const store::Store>& store) const {
  const size_t commit_id_length = store->commit_id_length();
  const size_t change_id_length = store->change_id_length();

  std::vector<operation::Operation> ops;
  std::optional<operation::Operation> start_op;
  {
    auto walk = op_walk::walk_ancestors(std::span(&op, 1));
    while (auto item = walk.next()) {
      if (!*item) return std::unexpected(DefaultIndexStoreError::op_store_error(std::move(item->error())));
      if (is_linked(dir_, (*item)->id())) {
        start_op = std::move(**item);
        break;
      }
      ops.push_back(std::move(**item));
    }
  }
  if (start_op) {
    ops.clear();
    auto walk = op_walk::walk_ancestors_range(std::span(&op, 1), std::span(&*start_op, 1));
    while (auto item = walk.next()) {
      if (!*item) return std::unexpected(DefaultIndexStoreError::op_store_error(std::move(item->error())));
      ops.push_back(std::move(**item));
    }
  }

  std::unordered_map<CommitId, OperationId> commit_ops;
  for (const operation::Operation& each : ops) {
    auto view = each.view();
    if (!view) return std::unexpected(DefaultIndexStoreError::op_store_error(std::move(view.error())));
    collect_commit_ids(each, *view, commit_ops);
  }

  std::shared_ptr<const DefaultReadonlyIndex> start_index;
  std::unique_ptr<DefaultMutableIndex> index;
  if (start_op) {
    auto loaded = load_index_at_operation(start_op->id(), commit_id_length, change_id_length);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    start_index = std::move(*loaded);
    index = start_index->start_default_modification();
  } else {
    index = DefaultMutableIndex::full(commit_id_length, change_id_length);
  }
  const auto indexed_already = [&](const CommitId& id) {
    return start_index && start_index->composite().commits().has_id(id);
  };

  std::vector<WalkNode> start_nodes;
  for (const auto& [id, op_id] : commit_ops) {
    if (indexed_already(id)) continue;
    auto commit = store->get_commit_async(id);
    if (!commit) return std::unexpected(DefaultIndexStoreError::index_commits(op_id, std::move(commit.error())));
    start_nodes.push_back(WalkNode::of(*commit, op_id));
  }

  auto id_fn = [](const WalkNode& node) { return node.id; };
  auto neighbors_fn = [&](const WalkNode& node) -> std::expected<std::vector<WalkNode>, DefaultIndexStoreError> {
    std::vector<WalkNode> out;
    for (const CommitId& parent_id : node.parent_ids) {
      if (indexed_already(parent_id)) continue;
      auto parent = store->get_commit_async(parent_id);
      if (!parent) return std::unexpected(DefaultIndexStoreError::index_commits(node.op_id, std::move(parent.error())));
      out.push_back(WalkNode::of(*parent, node.op_id));
    }
    return out;
  };
  auto cycle_fn = [&]() {
    return DefaultIndexStoreError::index_commits(op.id(), backend::BackendError::other("graph has cycle"));
  };
  auto ordered = dag_walk_async::topo_order_reverse_ord<WalkNode, CommitId, DefaultIndexStoreError>(
      std::move(start_nodes), id_fn, neighbors_fn, cycle_fn);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  // Parents first; each node is dropped once added, so the walk's memory
  // shrinks as the index grows.
  while (!ordered->empty()) {
    WalkNode node = std::move(ordered->back());
    ordered->pop_back();
    // Recording changed paths needs the commit itself; it is read again.
    const auto& paths = index->composite().changed_path_index();
    if (!paths.enabled() || !paths.up_to_date(index->num_commits())) {
      index->add_commit_data(std::move(node.id), std::move(node.change_id), node.parent_ids);
      continue;
    }
    auto commit = store->get_commit_async(node.id);
    if (!commit) return std::unexpected(DefaultIndexStoreError::index_commits(node.op_id, std::move(commit.error())));
    if (auto added = index->add_commit_or_backend_error(*commit); !added) {
      return std::unexpected(DefaultIndexStoreError::index_commits(node.op_id, std::move(added.error())));
    }
  }
  return save_mutable_index(std::move(index), op.id());
}

}  // namespace vz_lib::default_index
