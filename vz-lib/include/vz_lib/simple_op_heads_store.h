// The file-based operation-heads store (store type "simple_op_heads_store"):
// under the store directory, heads/ holds one empty file per head operation,
// named by its id in lower-case hex, and the lock file heads/lock while a
// process holds the store's lock. The store never creates heads/.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vz_lib/op_heads_store.h"

namespace vz_lib::simple_op_heads_store {

class SimpleOpHeadsStore final : public op_heads_store::OpHeadsStore {
 public:
  static constexpr std::string_view kName = "simple_op_heads_store";

  // The store over `store_path`/heads. Touches no file; cannot fail.
  static std::unique_ptr<SimpleOpHeadsStore> load(const std::filesystem::path& store_path);

  // The heads directory.
  const std::filesystem::path& dir() const { return dir_; }

  std::string_view name() const override { return kName; }
  // Creates the new head's file before removing old ones; an old head whose
  // file is already gone counts as removed.
  op_heads_store::OpHeadsStoreResult<void> update_op_heads(std::span<const op_store::OperationId> old_ids,
                                                           const op_store::OperationId& new_id) const override;
  // Every even-length hex name in heads/ (either case), sorted. A name that
  // is not UTF-8, or no head at all, is a read error.
  op_heads_store::OpHeadsStoreResult<std::vector<op_store::OperationId>> get_op_heads() const override;
  // A FileLock on heads/lock; the lock file is removed when released.
  op_heads_store::OpHeadsStoreResult<std::unique_ptr<op_heads_store::OpHeadsStoreLock>> lock() const override;

  // SimpleOpHeadsStore { dir: ".." }
  std::string debug_string() const override;

 private:
  explicit SimpleOpHeadsStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

}  // namespace vz_lib::simple_op_heads_store
