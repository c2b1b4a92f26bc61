#include "vz_lib/operation.h"

#include <algorithm>

namespace vz_lib::operation {

OpStoreResult<std::vector<Operation>> read_operations(const std::shared_ptr<const op_store::OpStore>& op_store,
                                                      std::span<const OperationId> ids) {
  // The store's reads complete at once, so "started together" is in order:
  // the first failure ends the call and later ids are not read.
  std::vector<Operation> out;
  out.reserve(ids.size());
  for (const OperationId& id : ids) {
    auto data = op_store->read_operation(id);
    if (!data) return std::unexpected(std::move(data.error()));
    out.emplace_back(op_store, id, std::move(*data));
  }
  return out;
}

OpStoreResult<std::vector<Operation>> Operation::parents() const { return read_operations(op_store_, data_->parents); }

OpStoreResult<view::View> Operation::view() const {
  auto data = op_store_->read_view(data_->view_id);
  if (!data) return std::unexpected(std::move(data.error()));
  return view::View(std::move(*data));
}

void sort_heads_by_end_time(std::vector<Operation>& heads) {
  std::stable_sort(heads.begin(), heads.end(), [](const Operation& a, const Operation& b) {
    return a.metadata().end_time.timestamp.value < b.metadata().end_time.timestamp.value;
  });
}

}  // namespace vz_lib::operation
