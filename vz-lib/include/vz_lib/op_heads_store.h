// The operation-heads store: the set of operations no other operation has
// replaced yet, and an inter-process lock that serialises changes to it.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/op_store.h"

namespace vz_lib::op_heads_store {

using op_store::OperationId;

// The failure of an operation-heads-store operation. Texts:
//   kRead   "Failed to read operation heads"
//   kWrite  "Failed to record operation head {new_op_id in hex}"
//   kLock   "Failed to lock operation heads store"
// `source` is the cause of each.
struct OpHeadsStoreError {
  enum class Kind { kRead, kWrite, kLock };

  Kind kind;
  OperationId new_op_id;  // kWrite
  ErrorPtr source;

  static OpHeadsStoreError read(ErrorPtr source) { return {Kind::kRead, {}, std::move(source)}; }
  static OpHeadsStoreError write(OperationId new_op_id, ErrorPtr source) {
    return {Kind::kWrite, std::move(new_op_id), std::move(source)};
  }
  static OpHeadsStoreError lock(ErrorPtr source) { return {Kind::kLock, {}, std::move(source)}; }

  std::string message() const;
  ErrorPtr cause() const { return source; }
  // Read(..), Write { new_op_id: OperationId(".."), source: .. }, Lock(..)
  std::string debug_string() const;
};

template <typename T>
using OpHeadsStoreResult = std::expected<T, OpHeadsStoreError>;

// A held lock of the heads store; dropping it releases the lock.
class OpHeadsStoreLock {
 public:
  virtual ~OpHeadsStoreLock() = default;
};

// Every operation is const and safe from several threads at once; each
// completes before it returns. Callers that must not race other processes
// hold lock() across their reads and their update.
class OpHeadsStore {
 public:
  virtual ~OpHeadsStore() = default;

  virtual std::string_view name() const = 0;
  // Makes `new_id` a head, then stops each of `old_ids` being one; the new
  // head is recorded before any old one goes.
  virtual OpHeadsStoreResult<void> update_op_heads(std::span<const OperationId> old_ids,
                                                   const OperationId& new_id) const = 0;
  // The current heads in ascending byte order; never empty.
  virtual OpHeadsStoreResult<std::vector<OperationId>> get_op_heads() const = 0;
  // Waits until this process holds the store's exclusive lock.
  virtual OpHeadsStoreResult<std::unique_ptr<OpHeadsStoreLock>> lock() const = 0;

  virtual std::string debug_string() const = 0;
};

}  // namespace vz_lib::op_heads_store
