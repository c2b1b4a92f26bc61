// Building the index of an operation from the operation log: every commit
// the operations since the nearest linked ancestor name (with the ancestors
// the starting index lacks) is added parents first, then the index is saved.
#include <sys/stat.h>

#include <unordered_map>

#include "default_index/indexes.h"
#include "default_index/walk_commits.h"
#include "vz_lib/commit.h"
#include "vz_lib/dag_walk_async.h"
#include "vz_lib/default_index.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/operation.h"
#include "vz_lib/store.h"

namespace vz_lib::default_index {
namespace {

using op_store::OperationId;

// A commit to index: its row in the build's table, ordered by committer
// time, then commit id, then the id of the operation it is indexed for.
struct WalkNode {
  // Sort key first: nodes with different committer times compare by time alone, without reading
  // the `commits` table.
  int64_t committer_millis = 0;
  uint32_t row = 0;
  // Borrowed table that the comparison reads commit ids and operation rows from. It must outlive
  // every node, which holds inside add_new_commits.
  const WalkCommits* commits = nullptr;

  // Equality looks at the row alone. operator<=> also returns equal only for the same row once the
  // times match.
  friend bool operator==(const WalkNode& a, const WalkNode& b) { return a.row == b.row; }
  friend std::strong_ordering operator<=>(const WalkNode& a, const WalkNode& b) {
    if (auto c = a.committer_millis <=> b.committer_millis; c != 0) return c;
    if (a.row == b.row) return std::strong_ordering::equal;
    const auto& t = *a.commits;
    // A tie on time falls back to comparing the raw commit-id bytes lexicographically, and only
    // after that to the operation row.
    if (auto c = byte_view(t.commit_id_bytes(a.row)).compare(byte_view(t.commit_id_bytes(b.row))) <=> 0; c != 0) {
      return c;
    }
    return t.op(a.row) <=> t.op(b.row);
  }
};

// An operation counts as linked only when a regular file named by its hex id exists under
// `dir`/op_links. A directory, or a failing stat, counts as not linked.
bool is_linked(const std::filesystem::path& dir, const OperationId& id) {
  struct stat st {};
  const auto path = dir / "op_links" / id.hex();
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every commit id an operation names, each entered with the first (newest)
// operation naming it.
void collect_commit_ids(const operation::Operation& op, const view::View& view,
                        std::unordered_map<CommitId, OperationId>& out) {
  // try_emplace leaves an existing entry alone, so the first operation to name an id keeps it.
  // Returning true lets the view's visitor go on.
  const auto add = [&](const CommitId& id) {
    out.try_emplace(id, op.id());
    return true;
  };
  // Predecessor records are optional. When they are present, both each rewritten commit and its
  // predecessors are named.
  if (const auto& predecessors = op.store_operation().commit_predecessors) {
    for (const auto& [id, preds] : *predecessors) {
      add(id);
      for (const CommitId& pred : preds) add(pred);
    }
  }
  view.all_referenced_commit_ids(add);
}

// Reads the named commits the starting index lacks, with their ancestors
// it lacks, and adds them to `index` parents first.
std::expected<void, DefaultIndexStoreError> add_new_commits(
    DefaultMutableIndex& index, const DefaultReadonlyIndex* start_index,
    const std::unordered_map<CommitId, OperationId>& commit_ops, const store::Store& store, const OperationId& op_id) {
  // Rows are handed out as commit ids are looked up. Their commits are read lazily through `read`.
  WalkCommits commits(store.commit_id_length(), store.change_id_length());
  // With no starting index (a full build), nothing counts as indexed, so the walk goes down to the
  // root.
  const auto indexed_already = [&](const CommitId& id) {
    return start_index != nullptr && start_index->composite().commits().has_id(id);
  };
  // Reads the commit of a row not read yet, on account of the operation row.
  const auto read = [&](uint32_t row, uint32_t op) -> std::expected<WalkNode, DefaultIndexStoreError> {
    // A row that was already read keeps the operation it was first read for. A failed read is
    // reported against that operation's id.
    if (!commits.is_read(row)) {
      auto commit = store.get_commit_async(commits.commit_id(row));
      if (!commit) return std::unexpected(DefaultIndexStoreError::index_commits(commits.op_id(op), std::move(commit.error())));
      commits.record(row, *commit, op);
    }
    return WalkNode{commits.committer_millis(row), row, &commits};
  };

  std::vector<WalkNode> start_nodes;
  // Only named commits that are not yet indexed start the walk. Each one carries the row of the
  // operation that named it.
  for (const auto& [id, named_by] : commit_ops) {
    if (indexed_already(id)) continue;
    auto node = read(commits.row_of(id), commits.op_row_of(named_by));
    if (!node) return std::unexpected(std::move(node.error()));
    start_nodes.push_back(*node);
  }

  auto id_fn = [](const WalkNode& node) { return node.row; };
  // Parents already in the starting index are pruned, so the walk stops at that index's boundary.
  // A parent read here for the first time inherits its child's operation row.
  auto neighbors_fn = [&](const WalkNode& node) -> std::expected<std::vector<WalkNode>, DefaultIndexStoreError> {
    std::vector<WalkNode> out;
    for (uint32_t parent : commits.parents(node.row)) {
      if (indexed_already(commits.commit_id(parent))) continue;
      auto parent_node = read(parent, commits.op_row(node.row));
      if (!parent_node) return std::unexpected(std::move(parent_node.error()));
      out.push_back(*parent_node);
    }
    return out;
  };
  auto cycle_fn = [&]() {
    return DefaultIndexStoreError::index_commits(op_id, backend::BackendError::other("graph has cycle"));
  };
  // The result lists children before parents, which is why the adding loop below walks it from the
  // back.
  auto ordered = dag_walk_async::topo_order_reverse_ord<WalkNode, uint32_t, DefaultIndexStoreError>(
      std::move(start_nodes), id_fn, neighbors_fn, cycle_fn);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  commits.end_lookups();

  // Summing the parent counts first lets the segment reserve room for every commit and parent edge
  // in one step.
  size_t num_parents = 0;
  for (const WalkNode& node : *ordered) num_parents += commits.num_parents(node.row);
  index.segment().reserve(ordered->size(), num_parents);
  std::vector<CommitId> parent_ids;
  for (auto it = ordered->rbegin(); it != ordered->rend(); ++it) {
    const uint32_t row = it->row;
    // Recording changed paths needs the commit itself; it is read again.
    const auto& paths = index.composite().changed_path_index();
    // When the changed-path index is disabled or already behind, only the table's ids are needed
    // and the store is not touched again.
    if (!paths.enabled() || !paths.up_to_date(index.num_commits())) {
      parent_ids.clear();
      // Parent ids come from table rows, so parents that are already in the starting index are
      // passed by id as well.
      for (uint32_t parent : commits.parents(row)) parent_ids.push_back(commits.commit_id(parent));
      index.add_commit_data(commits.commit_id(row), commits.change_id(row), parent_ids);
      continue;
    }
    auto commit = store.get_commit_async(commits.commit_id(row));
    // Errors here name the operation the row was read for, not the operation being built.
    if (!commit) return std::unexpected(DefaultIndexStoreError::index_commits(commits.op(row), std::move(commit.error())));
    if (auto added = index.add_commit_or_backend_error(*commit); !added) {
      return std::unexpected(DefaultIndexStoreError::index_commits(commits.op(row), std::move(added.error())));
    }
  }
  return {};
}

}  // namespace

StoreResult<std::shared_ptr<const DefaultReadonlyIndex>> DefaultIndexStore::build_index_at_operation(
    const operation::Operation& op, const std::shared_ptr<const store::Store>& store) const {
  const size_t commit_id_length = store->commit_id_length();
  const size_t change_id_length = store->change_id_length();

  // `ops` holds the operations newer than the nearest linked ancestor. `start_op` holds that
  // ancestor when one exists.
  std::vector<operation::Operation> ops;
  std::optional<operation::Operation> start_op;
  {
    // This first walk stops at the first linked operation it yields. If none is linked, `ops` ends
    // up with every operation walked and a full index is built.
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
    // The list gathered so far is dropped and rebuilt from the range walk between `op` and the
    // start operation.
    ops.clear();
    auto walk = op_walk::walk_ancestors_range(std::span(&op, 1), std::span(&*start_op, 1));
    while (auto item = walk.next()) {
      if (!*item) return std::unexpected(DefaultIndexStoreError::op_store_error(std::move(item->error())));
      ops.push_back(std::move(**item));
    }
  }

  // Each commit id maps to the first operation, in walk order, that names it.
  std::unordered_map<CommitId, OperationId> commit_ops;
  for (const operation::Operation& each : ops) {
    auto view = each.view();
    if (!view) return std::unexpected(DefaultIndexStoreError::op_store_error(std::move(view.error())));
    collect_commit_ids(each, *view, commit_ops);
  }

  std::shared_ptr<const DefaultReadonlyIndex> start_index;
  std::unique_ptr<DefaultMutableIndex> index;
  // Building from a saved index adds only the commits it lacks. Without one, the build starts from
  // an empty full index.
  if (start_op) {
    auto loaded = load_index_at_operation(start_op->id(), commit_id_length, change_id_length);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    start_index = std::move(*loaded);
    index = start_index->start_default_modification();
  } else {
    index = DefaultMutableIndex::full(commit_id_length, change_id_length);
  }
  if (auto added = add_new_commits(*index, start_index.get(), commit_ops, *store, op.id()); !added) {
    return std::unexpected(std::move(added.error()));
  }
  // The finished index is saved under this operation's id.
  return save_mutable_index(std::move(index), op.id());
}

}  // namespace vz_lib::default_index
