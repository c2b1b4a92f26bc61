// The file-based operation store (store type "simple_op_store"): one file per
// record under the store directory, named by the record's id in lower-case
// hex (128 digits).
//
//   operations/<id>        encoded Operation message
//   views/<id>             encoded View message
//   operations/.tmpXXXXXX  a write in progress (likewise in views/)
//
// Every write goes through a temporary file that is flushed and renamed onto
// the id's file, so readers see no file or the whole record. The root
// operation and the root view have no files. The store never creates its two
// directories; only garbage collection removes record files. Names in the
// directories that are not hex of even length are ignored by every listing.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vz_lib/op_store.h"

namespace vz_lib::simple_op_store {

class SimpleOpStore final : public op_store::OpStore {
 public:
  static constexpr std::string_view kName = "simple_op_store";

  // The store over `store_path`. Touches no file; cannot fail.
  static std::unique_ptr<SimpleOpStore> load(std::filesystem::path store_path, op_store::RootOperationData root_data);

  const std::filesystem::path& path() const { return path_; }

  std::string_view name() const override { return kName; }
  const op_store::OperationId& root_operation_id() const override { return root_operation_id_; }
  op_store::OpStoreResult<op_store::View> read_view(const op_store::ViewId& id) const override;
  op_store::OpStoreResult<op_store::ViewId> write_view(const op_store::View& view) const override;
  op_store::OpStoreResult<op_store::Operation> read_operation(const op_store::OperationId& id) const override;
  op_store::OpStoreResult<op_store::OperationId> write_operation(const op_store::Operation& operation) const override;
  // A prefix of all 128 digits is decided without listing: a single match
  // when the root id matches or its file exists. Otherwise operations/ is
  // listed; the root id counts as a candidate.
  op_store::OpStoreResult<op_store::PrefixResolution<op_store::OperationId>> resolve_operation_id_prefix(
      const op_store::HexPrefix& prefix) const override;
  // Records reachable from `head_ids` stay; every other record file whose
  // modification time is not later than `cutoff_time` goes. At least one
  // head is needed: with none, nothing is removed and the result is kOther
  // "gc needs at least one head operation".
  op_store::OpStoreResult<void> gc(std::span<const op_store::OperationId> head_ids,
                                   std::chrono::system_clock::time_point cutoff_time) const override;

  // SimpleOpStore { path: "..", root_data: .., root_operation_id: .., root_view_id: .. }
  std::string debug_string() const override;

 private:
  SimpleOpStore(std::filesystem::path path, op_store::RootOperationData root_data);

  std::filesystem::path path_;
  op_store::RootOperationData root_data_;
  op_store::OperationId root_operation_id_;
  op_store::ViewId root_view_id_;
};

}  // namespace vz_lib::simple_op_store
