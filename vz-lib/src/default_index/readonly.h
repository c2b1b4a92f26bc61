// Commit segment files (format 6) and the loaded, immutable segment.
//
// A file holds (u32 words little-endian; a = commit-id length, b = change-id
// length, neither stored):
//   version 6, parent name length, parent name (128 lower-case hex digits),
//   commit count c, change-id count h, parent overflow count l, change
//   overflow count f, then the table data:
//   c graph entries (generation, two parent words, change-id row, commit id),
//   the commit lookup table (c local positions by commit id), the h change
//   ids ascending, one change lookup word per change id, the parent overflow
//   table (l global positions), the change overflow table (f local positions).
// A word at or above kOverflowFlag holds the NOT of an overflow reference.
//
// Loading checks every word once, so that no lookup can read outside the
// data or break an invariant of the queries; damage is invalid data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "default_index/entry.h"
#include "default_index/mapped_bytes.h"
#include "vz_lib/default_index.h"

namespace vz_lib::default_index {

inline constexpr uint32_t kCommitSegmentVersion = 6;
inline constexpr uint32_t kOverflowFlag = 0x8000'0000;
inline constexpr std::string_view kCommitKind = "commit";
inline constexpr size_t kSegmentNameLength = 128;

// Whether `name` is 128 lower-case hex digits.
bool is_segment_file_name(std::string_view name);

using LoadResult = std::expected<ReadonlySegmentPtr, ReadonlyIndexLoadError>;

// A binary search's outcome: the row found, or where the bytes would go.
struct PositionLookupResult {
  bool found = false;
  uint32_t row = 0;
  uint32_t size = 0;
};

class ReadonlyCommitIndexSegment final : public CommitIndexSegment {
 public:
  // Loads segments/<name> and its parent chain (root first, iteratively; a
  // name that comes back is invalid data).
  static LoadResult load(const std::filesystem::path& dir, const std::string& name, size_t commit_id_length,
                         size_t change_id_length);
  // Parses a whole file's bytes whose parent (named by the bytes) is loaded.
  static LoadResult load_with_parent_file(MappedBytes bytes, std::string name, ReadonlySegmentPtr parent,
                                          size_t commit_id_length, size_t change_id_length);

  // The file name: the hex of the segment's id.
  const std::string& name() const { return name_; }
  size_t commit_id_length() const { return a_; }
  size_t change_id_length() const { return b_; }

  uint32_t num_parent_commits() const override { return num_parent_commits_; }
  uint32_t num_local_commits() const override { return c_; }
  const ReadonlySegmentPtr& parent_file() const override { return parent_; }
  std::optional<LocalCommitPosition> commit_id_to_pos(const CommitId& id) const override;
  Neighbors<CommitId> resolve_neighbor_commit_ids(const CommitId& id) const override;
  PrefixResolution<CommitId> resolve_commit_id_prefix(const HexPrefix& prefix) const override;
  Neighbors<ChangeId> resolve_neighbor_change_ids(const ChangeId& id) const override;
  PrefixResolution<std::pair<ChangeId, LocalPositions>> resolve_change_id_prefix(
      const HexPrefix& prefix) const override;
  uint32_t generation_number(LocalCommitPosition pos) const override;
  CommitId commit_id(LocalCommitPosition pos) const override;
  ChangeId change_id(LocalCommitPosition pos) const override;
  uint32_t num_parents(LocalCommitPosition pos) const override;
  ParentPositions parent_positions(LocalCommitPosition pos) const override;

  PositionLookupResult commit_id_byte_prefix_to_lookup_pos(std::string_view bytes) const;
  PositionLookupResult change_id_byte_prefix_to_lookup_pos(std::string_view bytes) const;

 private:
  ReadonlyCommitIndexSegment() = default;
  // The damage the words show, if any.
  std::optional<std::string> check() const;

  std::string_view entry(uint32_t pos) const { return data_.substr(size_t{pos} * entry_size_, entry_size_); }
  uint32_t word(size_t at) const { return read_u32(data_, at); }
  std::string_view lookup_commit_id(uint32_t row) const;
  std::string_view change_id_row(uint32_t row) const { return data_.substr(change_id_table_ + size_t{row} * b_, b_); }
  uint32_t change_row_of(uint32_t pos) const { return word(size_t{pos} * entry_size_ + 12); }

  std::string name_;
  MappedBytes bytes_;
  std::string_view data_;  // the table data, within bytes_
  ReadonlySegmentPtr parent_;
  size_t a_ = 0;
  size_t b_ = 0;
  size_t entry_size_ = 0;
  size_t commit_lookup_ = 0;
  size_t change_id_table_ = 0;
  size_t change_lookup_ = 0;
  size_t parent_overflow_ = 0;
  size_t change_overflow_ = 0;
  uint32_t num_parent_commits_ = 0;
  uint32_t c_ = 0;
  uint32_t h_ = 0;
  uint32_t l_ = 0;
  uint32_t f_ = 0;
};

// The segment holding a global position, from `top` down.
const CommitIndexSegment& segment_holding(const CommitIndexSegment& top, GlobalCommitPosition pos);

}  // namespace vz_lib::default_index
