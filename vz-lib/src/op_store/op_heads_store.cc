/*
 * Renders an op-heads store error as a user message or a debug string by its kind. Only the write
 * kind includes the new operation id, and the debug form quotes the source's message or shows None
 * when there is no source.
 */
#include "vz_lib/op_heads_store.h"

#include <fmt/format.h>

#include "util/text_util.h"

namespace vz_lib::op_heads_store {

std::string OpHeadsStoreError::message() const {
  switch (kind) {
    case Kind::kRead:
      return "Failed to read operation heads";
    case Kind::kWrite:
      return fmt::format("Failed to record operation head {}", new_op_id.hex());
    case Kind::kLock:
      break;
  }
  return "Failed to lock operation heads store";
}

std::string OpHeadsStoreError::debug_string() const {
  const std::string cause = source ? debug_quote(source->message()) : "None";
  switch (kind) {
    case Kind::kRead:
      return fmt::format("Read({})", cause);
    case Kind::kWrite:
      return fmt::format("Write {{ new_op_id: {}, source: {} }}", new_op_id.debug_string(), cause);
    case Kind::kLock:
      break;
  }
  return fmt::format("Lock({})", cause);
}

}  // namespace vz_lib::op_heads_store
