// The handle through which the engine holds one operation of its log: the
// operation's id, its stored record and the store it was read from. Copies
// share the store and the record; identity and order are the id's alone.
#pragma once

#include <compare>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vz_lib/op_store.h"
#include "vz_lib/view.h"

namespace vz_lib::operation {

using op_store::OperationId;
using op_store::OpStoreResult;

class Operation {
 public:
  // Takes the record over into shared, immutable ownership; no I/O.
  Operation(std::shared_ptr<const op_store::OpStore> op_store, OperationId id, op_store::Operation data)
      : op_store_(std::move(op_store)),
        id_(std::move(id)),
        data_(std::make_shared<const op_store::Operation>(std::move(data))) {}

  const OperationId& id() const { return id_; }
  const std::shared_ptr<const op_store::OpStore>& op_store() const { return op_store_; }
  const op_store::Operation& store_operation() const { return *data_; }
  const op_store::ViewId& view_id() const { return data_->view_id; }
  const std::vector<OperationId>& parent_ids() const { return data_->parents; }
  const op_store::OperationMetadata& metadata() const { return data_->metadata; }

  // One handle per parent id, in the record's order, read through this
  // handle's store; the first failing read is the result. Nothing is cached.
  OpStoreResult<std::vector<Operation>> parents() const;
  // The operation's view, read again on every call.
  OpStoreResult<view::View> view() const;

  friend bool operator==(const Operation& a, const Operation& b) { return a.id_ == b.id_; }
  friend std::strong_ordering operator<=>(const Operation& a, const Operation& b) { return a.id_ <=> b.id_; }

 private:
  std::shared_ptr<const op_store::OpStore> op_store_;
  OperationId id_;
  std::shared_ptr<const op_store::Operation> data_;
};

// One handle per id, in the ids' order, read through `op_store`; the first
// failing read is the result (the head reads of a repository load).
OpStoreResult<std::vector<Operation>> read_operations(const std::shared_ptr<const op_store::OpStore>& op_store,
                                                      std::span<const OperationId> ids);

// Orders head operations for reconciliation: by the milliseconds of their
// end time, earliest first, keeping the order of equal ones.
void sort_heads_by_end_time(std::vector<Operation>& heads);

}  // namespace vz_lib::operation

template <>
struct std::hash<vz_lib::operation::Operation> {
  size_t operator()(const vz_lib::operation::Operation& op) const {
    return std::hash<vz_lib::op_store::OperationId>{}(op.id());
  }
};
