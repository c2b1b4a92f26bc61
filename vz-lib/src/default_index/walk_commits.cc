/*
 * Keeps the commits an index build walks as rows in flat columns. row_of hands out row numbers by
 * commit id, giving an unread row to an id it has not seen. record fills a row's change id, time,
 * operation and parent rows once its commit has been read, and the accessors read the columns by
 * row. The id lookup is a hash set of row numbers whose hash and equality read ids back from the
 * commit id column through a pointer to this object, so each id is stored once. end_lookups frees
 * that set.
 */
#include "default_index/walk_commits.h"

#include <algorithm>
#include <string_view>

#include "default_index/entry.h"
#include "util/invariant.h"

namespace vz_lib::default_index {

// Hashes the id's bytes as a string view. A stored row, hashed through its bytes, and a bare id of
// the same bytes therefore hash alike, which the lookup by id in row_of relies on.
size_t WalkCommits::RowHash::operator()(std::span<const uint8_t> id) const {
  return std::hash<std::string_view>{}(byte_view(id));
}

bool WalkCommits::RowEq::operator()(uint32_t a, std::span<const uint8_t> b) const {
  return std::ranges::equal(commits->commit_id_bytes(a), b);
}

// The set's hasher and comparer hold `this`. That is why copying is deleted: a copied set would
// read the other object's id column.
WalkCommits::WalkCommits(size_t commit_id_length, size_t change_id_length)
    : commit_id_length_(commit_id_length),
      change_id_length_(change_id_length),
      rows_(0, RowHash{this}, RowEq{this}) {}

uint32_t WalkCommits::row_of(const backend::CommitId& id) {
  const std::span<const uint8_t> bytes(id.as_bytes());
  // An id already present returns its existing row, so repeated parents share one row.
  if (auto it = rows_.find(bytes); it != rows_.end()) return *it;
  if (bytes.size() != commit_id_length_) invariant_failed("id of another length in the walk");
  // kUnread marks unread rows in ops_, so a row number must stay below it.
  if (!(ops_.size() < kUnread)) invariant_failed("index holds more commits than 32 bits count");
  const auto row = static_cast<uint32_t>(ops_.size());
  // Every column grows by one row together, so a row number indexes all of them. Until record
  // fills it, a new row has a zeroed change id, time 0, no parents and kUnread as its operation.
  commit_ids_.insert(commit_ids_.end(), bytes.begin(), bytes.end());
  change_ids_.resize(change_ids_.size() + change_id_length_);
  millis_.push_back(0);
  ops_.push_back(kUnread);
  parent_starts_.push_back(0);
  parent_counts_.push_back(0);
  // Inserted only after the id bytes are in commit_ids_, because the hasher finds the row's id
  // there.
  rows_.insert(row);
  return row;
}

uint32_t WalkCommits::op_row_of(const op_store::OperationId& id) {
  // Operation rows count up from 0 in the order ids are first seen; a repeated id gets its first
  // row back.
  auto [it, added] = op_rows_.try_emplace(id, static_cast<uint32_t>(op_ids_.size()));
  if (added) op_ids_.push_back(id);
  return it->second;
}

void WalkCommits::end_lookups() {
  // Swapping with an empty set frees the old buckets as well as the entries.
  decltype(rows_) none(0, RowHash{this}, RowEq{this});
  rows_.swap(none);
}

void WalkCommits::record(uint32_t row, const commit::Commit& commit, uint32_t op) {
  const auto& change = commit.change_id().as_bytes();
  if (change.size() != change_id_length_) invariant_failed("id of another length in the walk");
  // The row's change id lives at row * change_id_length_; with length 16, row 3 fills bytes 48 to
  // 63.
  std::ranges::copy(change, change_ids_.begin() + static_cast<ptrdiff_t>(size_t{row} * change_id_length_));
  millis_[row] = commit.committer().timestamp.timestamp.value;
  ops_[row] = op;
  // Rows of the parents first: a new row may grow the columns.
  std::vector<uint32_t> parents;
  for (const backend::CommitId& parent : commit.parent_ids()) parents.push_back(row_of(parent));
  // Each commit's parent rows are appended as one contiguous run, so a start and a count are
  // enough to describe them.
  if (!(parent_rows_.size() + parents.size() < UINT32_MAX)) invariant_failed("index holds more parents than 32 bits count");
  // The start is the parent table's length before this run is appended.
  parent_starts_[row] = static_cast<uint32_t>(parent_rows_.size());
  parent_counts_[row] = static_cast<uint32_t>(parents.size());
  parent_rows_.insert(parent_rows_.end(), parents.begin(), parents.end());
}

std::span<const uint8_t> WalkCommits::commit_id_bytes(uint32_t row) const {
  // Same layout as change ids: row 2 with 20-byte ids is bytes 40 to 59.
  return std::span(commit_ids_).subspan(size_t{row} * commit_id_length_, commit_id_length_);
}

backend::CommitId WalkCommits::commit_id(uint32_t row) const {
  return backend::CommitId::from_bytes(commit_id_bytes(row));
}

backend::ChangeId WalkCommits::change_id(uint32_t row) const {
  return backend::ChangeId::from_bytes(std::span(change_ids_).subspan(size_t{row} * change_id_length_, change_id_length_));
}

WalkCommits::ParentRows WalkCommits::parents(uint32_t row) const {
  ParentRows out;
  const auto rows = std::span(parent_rows_).subspan(parent_starts_[row], parent_counts_[row]);
  out.reserve(rows.size());
  for (uint32_t parent : rows) out.push_back(parent);
  return out;
}

}  // namespace vz_lib::default_index
