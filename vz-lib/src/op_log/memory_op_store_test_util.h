// An operation store held in memory for the tests of the operation log:
// records keyed by id, every read of an operation logged, ids of records
// that are not there reported as not found.
#pragma once

#include <map>

#include "vz_lib/op_store.h"

namespace vz_lib::op_log_testing {

using op_store::OperationId;
using op_store::OpStoreError;
using op_store::OpStoreResult;

class MemoryOpStore final : public op_store::OpStore {
 public:
  MemoryOpStore() : root_(std::vector<uint8_t>(64, 0)) {}

  // Stores an operation under a made-up id (one byte per name character).
  OperationId add(std::string_view name, std::vector<OperationId> parents, int64_t end_millis = 0,
                  int32_t tz_offset = 0) {
    OperationId id = OperationId::from_bytes(name);
    op_store::Operation op;
    op.parents = std::move(parents);
    op.view_id = op_store::ViewId::from_bytes(name);
    op.metadata.end_time = {backend::MillisSinceEpoch{end_millis}, tz_offset};
    ops_[id] = std::move(op);
    return id;
  }
  void add_view(std::string_view name, op_store::View view) { views_[op_store::ViewId::from_bytes(name)] = std::move(view); }

  std::string_view name() const override { return "memory"; }
  const OperationId& root_operation_id() const override { return root_; }
  OpStoreResult<op_store::View> read_view(const op_store::ViewId& id) const override {
    const auto it = views_.find(id);
    if (it == views_.end()) return std::unexpected(OpStoreError::object_not_found("view", id.hex(), nullptr));
    return it->second;
  }
  OpStoreResult<op_store::ViewId> write_view(const op_store::View&) const override {
    return std::unexpected(OpStoreError::other("read only"));
  }
  OpStoreResult<op_store::Operation> read_operation(const OperationId& id) const override {
    reads.push_back(std::string(id.as_byte_view()));
    const auto it = ops_.find(id);
    if (it == ops_.end()) return std::unexpected(OpStoreError::object_not_found("operation", id.hex(), nullptr));
    return it->second;
  }
  OpStoreResult<OperationId> write_operation(const op_store::Operation&) const override {
    return std::unexpected(OpStoreError::other("read only"));
  }
  OpStoreResult<op_store::PrefixResolution<OperationId>> resolve_operation_id_prefix(
      const op_store::HexPrefix&) const override {
    return op_store::PrefixResolution<OperationId>::no_match();
  }
  OpStoreResult<void> gc(std::span<const OperationId>, std::chrono::system_clock::time_point) const override {
    return {};
  }
  std::string debug_string() const override { return "MemoryOpStore"; }

  // The names of the operations read, in order.
  mutable std::vector<std::string> reads;

 private:
  OperationId root_;
  std::map<OperationId, op_store::Operation> ops_;
  std::map<op_store::ViewId, op_store::View> views_;
};

}  // namespace vz_lib::op_log_testing
