// The commit index built from the operation log over a small history the
// input describes (merges, octopus merges, extra roots, equal times and
// children older than their parents), then asked which commits are
// ancestors of which and which are heads: every answer must equal a plain
// breadth-first walk over the same parents, and the build must not crash.
//
// Input: byte 0 gives the number of commits (1 + b % 24); then per commit a
// time byte (seconds b % 8), a shape byte (parents b % 4, none for the
// first; 0x80 names the commit a head of the view) and one byte per parent
// (row b % its own row). Missing bytes read as 0; repeated parents count once.
#include <algorithm>
#include <deque>
#include <set>

#include "fuzz_input.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/default_index.h"
#include "vz_lib/operation.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"

using namespace vz_lib;
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxCommits = 24;

struct Dag {
  std::vector<std::vector<size_t>> parents;
  std::vector<int64_t> seconds;
  std::set<size_t> named_heads;
};

Dag read_dag(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  Dag dag;
  const size_t count = 1 + next() % kMaxCommits;
  for (size_t row = 0; row < count; ++row) {
    dag.seconds.push_back(next() % 8);
    const uint8_t shape = next();
    if (shape & 0x80) dag.named_heads.insert(row);
    std::vector<size_t> parents;
    const size_t wanted = row == 0 ? 0 : shape % 4;
    for (size_t i = 0; i < wanted; ++i) {
      const size_t parent = next() % row;
      if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
    }
    dag.parents.push_back(std::move(parents));
  }
  return dag;
}

// The rows `row` reaches through parents, itself included, breadth first.
std::vector<bool> reference_ancestors(const Dag& dag, size_t row) {
  std::vector<bool> seen(dag.parents.size(), false);
  std::deque<size_t> queue{row};
  seen[row] = true;
  while (!queue.empty()) {
    const size_t at = queue.front();
    queue.pop_front();
    for (size_t parent : dag.parents[at]) {
      if (!seen[parent]) {
        seen[parent] = true;
        queue.push_back(parent);
      }
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Dag dag = read_dag(data, size);
  const size_t count = dag.parents.size();
  testing::TestTempDir temp;
  for (const char* d : {"store/commits", "store/trees", "store/files", "store/symlinks", "op_store/operations",
                        "op_store/views", "index"}) {
    fs::create_directories(temp.path() / d);
  }
  const std::shared_ptr<const store::Store> store = store::Store::create(
      simple_backend::SimpleBackend::load(temp.path() / "store"), signing::Signer(), tree_merge::MergeOptions{});
  const std::shared_ptr<const op_store::OpStore> op_store =
      simple_op_store::SimpleOpStore::load(temp.path() / "op_store", {store->root_commit_id()});

  std::vector<backend::CommitId> ids;
  std::vector<bool> has_child(count, false);
  for (size_t row = 0; row < count; ++row) {
    backend::Commit c;
    for (size_t parent : dag.parents[row]) {
      c.parents.push_back(ids[parent]);
      has_child[parent] = true;
    }
    if (c.parents.empty()) c.parents.push_back(store->root_commit_id());
    c.root_tree = merge::Merge<backend::TreeId>::resolved(store->empty_tree_id());
    c.change_id = backend::ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(row + 1)));
    c.description = "row " + std::to_string(row);
    c.committer.timestamp.timestamp.value = dag.seconds[row] * 1000;
    auto written = store->write_commit(c, nullptr);
    if (!written) ombrel_cli::fuzz::property_failed();
    ids.push_back(written->id());
  }

  op_store::View view;
  for (size_t row = 0; row < count; ++row) {
    if (!has_child[row] || dag.named_heads.contains(row)) view.head_ids.insert(ids[row]);
  }
  op_store::Operation record;
  record.view_id = *op_store->write_view(view);
  record.parents = {op_store->root_operation_id()};
  const op_store::OperationId op_id = *op_store->write_operation(record);
  const operation::Operation op(op_store, op_id, std::move(record));
  auto built = default_index::DefaultIndexStore(temp.path() / "index").get_index_at_op(op, store);
  if (!built) ombrel_cli::fuzz::property_failed();
  const index::Index& index = (*built)->as_index();

  for (size_t row = 0; row < count; ++row) {
    const std::vector<bool> expected = reference_ancestors(dag, row);
    for (size_t other = 0; other < count; ++other) {
      auto found = index.is_ancestor(ids[other], ids[row]);
      if (!found || *found != expected[other]) ombrel_cli::fuzz::property_failed();
    }
  }
  // The heads of every commit, and of the commits the view names.
  std::vector<backend::CommitId> named;
  std::set<backend::CommitId> heads_of_all;
  std::set<backend::CommitId> heads_of_named;
  for (size_t row = 0; row < count; ++row) {
    if (!has_child[row]) heads_of_all.insert(ids[row]);
    if (!dag.named_heads.contains(row)) continue;
    named.push_back(ids[row]);
    const bool below_another = std::any_of(dag.named_heads.begin(), dag.named_heads.end(), [&](size_t other) {
      return other != row && reference_ancestors(dag, other)[row];
    });
    if (!below_another) heads_of_named.insert(ids[row]);
  }
  const auto same = [](const index::IndexResult<std::vector<backend::CommitId>>& found,
                       const std::set<backend::CommitId>& expected) {
    return found && std::set<backend::CommitId>(found->begin(), found->end()) == expected && found->size() == expected.size();
  };
  if (!same(index.heads(ids), heads_of_all)) ombrel_cli::fuzz::property_failed();
  if (!same(index.heads(named), heads_of_named)) ombrel_cli::fuzz::property_failed();
  return 0;
}
