// Garbage collection of the file-based operation store: every operation and
// view file that the given heads cannot reach, and that is not newer than the
// cutoff, is removed. Reachability is computed whole before any file goes;
// records another process writes meanwhile are protected by the time rule.
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <unordered_set>

#include "op_store/path_errors.h"
#include "util/last_error.h"
#include "util/text_util.h"
#include "vz_lib/dag_walk_async.h"
#include "vz_lib/simple_op_store.h"

namespace vz_lib::simple_op_store {
namespace {

using op_store::OperationId;
using op_store::OpStoreError;
using op_store::OpStoreResult;
using op_store::path_error;

using Record = std::pair<OperationId, op_store::Operation>;

// One item per id, in order: the record read through the store, or the read's
// failure. A failure does not stop the reads of later ids.
std::vector<OpStoreResult<Record>> read_records(const op_store::OpStore& store, std::span<const OperationId> ids) {
  std::vector<OpStoreResult<Record>> items;
  items.reserve(ids.size());
  for (const auto& id : ids) {
    auto record = store.read_operation(id);
    if (record) {
      items.emplace_back(Record{id, std::move(*record)});
    } else {
      items.emplace_back(std::unexpect, std::move(record.error()));
    }
  }
  return items;
}

std::chrono::system_clock::time_point modification_time(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Removes every entry of `dir` named by an even-length hex id that `keep`
// rejects and whose modification time is not later than `cutoff`. Other
// names (temporary files, the lock file) are never touched.
template <typename Keep>
OpStoreResult<void> prune(const std::filesystem::path& dir, Keep&& keep,
                          std::chrono::system_clock::time_point cutoff) {
  auto names = file_util::list_dir_names(dir);
  if (!names) return std::unexpected(OpStoreError::other(path_error(dir, names.error())));
  for (const std::string& name : *names) {
    if (!is_valid_utf8(name)) continue;
    auto id = OperationId::try_from_hex(name);
    if (!id || keep(id->as_byte_view())) continue;
    const auto path = dir / name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(OpStoreError::other(path_error(path, last_error())));
    if (modification_time(st) > cutoff) continue;
    if (::unlink(path.c_str()) != 0) return std::unexpected(OpStoreError::other(path_error(path, last_error())));
  }
  return {};
}

}  // namespace

OpStoreResult<void> SimpleOpStore::gc(std::span<const OperationId> head_ids,
                                      std::chrono::system_clock::time_point cutoff_time) const {
  // Without a head nothing is reachable, and removing the whole log cannot
  // be what a caller meant.
  if (head_ids.empty()) return std::unexpected(OpStoreError::other("gc needs at least one head operation"));
  auto walk = dag_walk_async::dfs<Record, OperationId, OpStoreError>(
      read_records(*this, head_ids), [](const Record& r) { return r.first; },
      [this](const Record& r) { return read_records(*this, r.second.parents); });
  std::unordered_set<std::string> reachable_ops;
  std::unordered_set<std::string> reachable_views;
  while (auto item = walk.next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    reachable_views.emplace((*item)->second.view_id.as_byte_view());
    reachable_ops.emplace((*item)->first.as_byte_view());
  }
  const auto keep_op = [&](std::string_view id) { return reachable_ops.contains(std::string(id)); };
  if (auto pruned = prune(path() / "operations", keep_op, cutoff_time); !pruned) return pruned;
  const auto keep_view = [&](std::string_view id) { return reachable_views.contains(std::string(id)); };
  return prune(path() / "views", keep_view, cutoff_time);
}

}  // namespace vz_lib::simple_op_store
