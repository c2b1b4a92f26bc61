// The in-memory commit segment that new commits go into, on top of the
// chain of segment files: it continues their global positions, gives each
// commit its generation number and its parents' positions, and keeps the
// ids of its commits in two ordered maps.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "default_index/entry.h"
#include "default_index/readonly.h"

namespace vz_lib::default_index {

struct MutableGraphEntry {
  CommitId commit_id;
  ChangeId change_id;
  ParentPositions parent_positions;
  uint32_t generation_number = 0;
};

class MutableCommitIndexSegment final : public CommitIndexSegment {
 public:
  // An empty segment without parent, for ids of the given lengths.
  static MutableCommitIndexSegment full(size_t commit_id_length, size_t change_id_length);
  // An empty segment on a parent file, with its id lengths.
  static MutableCommitIndexSegment incremental(ReadonlySegmentPtr parent);

  size_t commit_id_length() const { return commit_id_length_; }
  size_t change_id_length() const { return change_id_length_; }
  const std::vector<MutableGraphEntry>& entries() const { return entries_; }
  const std::map<ChangeId, LocalPositions>& change_positions() const { return change_positions_; }
  const std::map<CommitId, LocalCommitPosition>& commit_positions() const { return commit_positions_; }

  // Indexes a commit whose parents are indexed (in this segment or a parent
  // file); a commit already indexed anywhere in the chain changes nothing.
  void add_commit_data(CommitId commit_id, ChangeId change_id, std::span<const CommitId> parent_ids);
  // Adds the commits of `other`'s own run, ascending, skipping those
  // indexed already.
  void add_commits_from(const CommitIndexSegment& other);

  uint32_t num_parent_commits() const override { return num_parent_commits_; }
  uint32_t num_local_commits() const override { return static_cast<uint32_t>(entries_.size()); }
  const ReadonlySegmentPtr& parent_file() const override { return parent_; }
  std::optional<LocalCommitPosition> commit_id_to_pos(const CommitId& id) const override;
  Neighbors<CommitId> resolve_neighbor_commit_ids(const CommitId& id) const override;
  PrefixResolution<CommitId> resolve_commit_id_prefix(const HexPrefix& prefix) const override;
  Neighbors<ChangeId> resolve_neighbor_change_ids(const ChangeId& id) const override;
  PrefixResolution<std::pair<ChangeId, LocalPositions>> resolve_change_id_prefix(
      const HexPrefix& prefix) const override;
  uint32_t generation_number(LocalCommitPosition pos) const override { return entry(pos).generation_number; }
  CommitId commit_id(LocalCommitPosition pos) const override { return entry(pos).commit_id; }
  ChangeId change_id(LocalCommitPosition pos) const override { return entry(pos).change_id; }
  uint32_t num_parents(LocalCommitPosition pos) const override {
    return static_cast<uint32_t>(entry(pos).parent_positions.size());
  }
  ParentPositions parent_positions(LocalCommitPosition pos) const override { return entry(pos).parent_positions; }

 private:
  MutableCommitIndexSegment() = default;
  const MutableGraphEntry& entry(LocalCommitPosition pos) const;

  std::vector<MutableGraphEntry> entries_;
  ReadonlySegmentPtr parent_;
  size_t commit_id_length_ = 0;
  size_t change_id_length_ = 0;
  std::map<CommitId, LocalCommitPosition> commit_positions_;
  std::map<ChangeId, LocalPositions> change_positions_;
  uint32_t num_parent_commits_ = 0;
};

}  // namespace vz_lib::default_index
