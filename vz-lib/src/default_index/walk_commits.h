// The commits an index build walks, each under one row number: its id, and
// once it has been read, its change id, committer time, parents (as rows)
// and the operation on whose account it is indexed.
//
// Everything is held flat, so that a build of many commits keeps a few
// dozen bytes per commit besides its ids, and the walk itself orders plain
// row numbers.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vz_lib/commit.h"
#include "vz_lib/inline_vec.h"
#include "vz_lib/object_id.h"
#include "vz_lib/op_store.h"

namespace vz_lib::default_index {

class WalkCommits {
 public:
  WalkCommits(size_t commit_id_length, size_t change_id_length);
  WalkCommits(const WalkCommits&) = delete;
  WalkCommits& operator=(const WalkCommits&) = delete;

  // The row of a commit id, a new unread one when the id is new.
  uint32_t row_of(const backend::CommitId& id);
  // The row of an operation id.
  uint32_t op_row_of(const op_store::OperationId& id);
  // Frees the lookup of rows by id once the walk has met every commit;
  // row_of and record are not called after it.
  void end_lookups();
  // Records what indexing the commit needs, on account of the operation
  // row; its parents get rows (unread when new).
  void record(uint32_t row, const commit::Commit& commit, uint32_t op);

  // The parent rows of a read row, in order.
  using ParentRows = InlineVec<uint32_t, 4>;

  bool is_read(uint32_t row) const { return ops_[row] != kUnread; }
  int64_t committer_millis(uint32_t row) const { return millis_[row]; }
  // Valid until the next row_of or record, which may grow the id column.
  std::span<const uint8_t> commit_id_bytes(uint32_t row) const;
  backend::CommitId commit_id(uint32_t row) const;
  backend::ChangeId change_id(uint32_t row) const;
  // A copy, not a view: a walk reads parents one by one, and each read
  // records the parent's own parents into the table these come from.
  ParentRows parents(uint32_t row) const;
  uint32_t num_parents(uint32_t row) const { return parent_counts_[row]; }
  // The operation row a read row is indexed for, and its id.
  uint32_t op_row(uint32_t row) const { return ops_[row]; }
  const op_store::OperationId& op(uint32_t row) const { return op_ids_[ops_[row]]; }
  const op_store::OperationId& op_id(uint32_t op_row) const { return op_ids_[op_row]; }

 private:
  static constexpr uint32_t kUnread = UINT32_MAX;

  // Hashes and compares rows by their commit ids, and ids with rows.
  struct RowHash {
    using is_transparent = void;
    const WalkCommits* commits;
    size_t operator()(uint32_t row) const { return (*this)(commits->commit_id_bytes(row)); }
    size_t operator()(std::span<const uint8_t> id) const;
  };
  struct RowEq {
    using is_transparent = void;
    const WalkCommits* commits;
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t a, std::span<const uint8_t> b) const;
    bool operator()(std::span<const uint8_t> a, uint32_t b) const { return (*this)(b, a); }
  };

  size_t commit_id_length_;
  size_t change_id_length_;
  std::vector<uint8_t> commit_ids_;
  std::vector<uint8_t> change_ids_;
  std::vector<int64_t> millis_;
  std::vector<uint32_t> ops_;
  // The parents of a read row are parent_rows_[parent_starts_[row] ..][.. parent_counts_[row]].
  std::vector<uint32_t> parent_starts_;
  std::vector<uint32_t> parent_counts_;
  std::vector<uint32_t> parent_rows_;
  std::unordered_set<uint32_t, RowHash, RowEq> rows_;
  std::vector<op_store::OperationId> op_ids_;
  std::unordered_map<op_store::OperationId, uint32_t> op_rows_;
};

}  // namespace vz_lib::default_index
