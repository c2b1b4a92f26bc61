// The in-memory commit segment that new commits go into, on top of the
// chain of segment files: it continues their global positions, gives each
// commit its generation number and its parents' positions, and keeps the
// ids of its commits ordered for lookups and prefix scans.
//
// The ids live flat, one fixed-length run of bytes per commit, and the two
// orders are ordered sets of local positions compared through those bytes,
// so a commit costs its id bytes and a few words rather than copies of its
// ids in map nodes.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "default_index/entry.h"
#include "default_index/readonly.h"

namespace vz_lib::default_index {

// The ids of a segment's commits: commit ids and change ids, each of one
// length, the n-th commit's at n times that length.
struct SegmentIdColumns {
  size_t commit_id_length = 0;
  size_t change_id_length = 0;
  std::vector<uint8_t> commit_ids;
  std::vector<uint8_t> change_ids;

  std::span<const uint8_t> commit_id(uint32_t pos) const {
    return std::span(commit_ids).subspan(size_t{pos} * commit_id_length, commit_id_length);
  }
  std::span<const uint8_t> change_id(uint32_t pos) const {
    return std::span(change_ids).subspan(size_t{pos} * change_id_length, change_id_length);
  }
};

// Local positions by commit id (each id once).
struct CommitIdOrder {
  using is_transparent = void;
  const SegmentIdColumns* ids;
  bool operator()(uint32_t a, uint32_t b) const;
  bool operator()(uint32_t a, std::span<const uint8_t> b) const;
  bool operator()(std::span<const uint8_t> a, uint32_t b) const;
};

// A change id and a local position: a key of the change order.
struct ChangeKey {
  std::span<const uint8_t> id;
  uint32_t pos = 0;
};

// Local positions by change id, the commits of one change id ascending.
struct ChangeIdOrder {
  using is_transparent = void;
  const SegmentIdColumns* ids;
  bool operator()(uint32_t a, uint32_t b) const;
  bool operator()(uint32_t a, const ChangeKey& b) const;
  bool operator()(const ChangeKey& a, uint32_t b) const;
};

using CommitIdSet = std::set<uint32_t, CommitIdOrder>;
using ChangeIdSet = std::set<uint32_t, ChangeIdOrder>;

class MutableCommitIndexSegment final : public CommitIndexSegment {
 public:
  // An empty segment without parent, for ids of the given lengths.
  static MutableCommitIndexSegment full(size_t commit_id_length, size_t change_id_length);
  // An empty segment on a parent file, with its id lengths.
  static MutableCommitIndexSegment incremental(ReadonlySegmentPtr parent);

  size_t commit_id_length() const { return ids_->commit_id_length; }
  size_t change_id_length() const { return ids_->change_id_length; }
  const SegmentIdColumns& ids() const { return *ids_; }
  // Local positions in commit-id order.
  const CommitIdSet& commit_order() const { return commit_order_; }
  // Local positions in change-id order (ascending within one change id).
  const ChangeIdSet& change_order() const { return change_order_; }
  // The number of distinct change ids.
  uint32_t num_change_ids() const { return num_change_ids_; }
  std::span<const GlobalCommitPosition> parents_of(LocalCommitPosition pos) const;

  // Makes room for `commits` more commits with `parents` parents in all, so
  // that a large build grows its columns once.
  void reserve(size_t commits, size_t parents);
  // Indexes a commit whose parents are indexed (in this segment or a parent
  // file); a commit already indexed anywhere in the chain changes nothing.
  void add_commit_data(CommitId commit_id, ChangeId change_id, std::span<const CommitId> parent_ids);
  // Adds the commits of `other`'s own run, ascending, skipping those
  // indexed already.
  void add_commits_from(const CommitIndexSegment& other);

  uint32_t num_parent_commits() const override { return num_parent_commits_; }
  uint32_t num_local_commits() const override { return static_cast<uint32_t>(generations_.size()); }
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

 private:
  MutableCommitIndexSegment(size_t commit_id_length, size_t change_id_length);
  void check_pos(LocalCommitPosition pos) const;
  // The global position and generation number of an indexed parent.
  std::pair<GlobalCommitPosition, uint32_t> indexed_parent(const CommitId& id) const;

  // Held apart so that the orders' comparators stay valid when the segment
  // moves.
  std::unique_ptr<SegmentIdColumns> ids_;
  CommitIdSet commit_order_;
  ChangeIdSet change_order_;
  std::vector<uint32_t> generations_;
  // The parents of commit n are parents_[parent_starts_[n] .. parent_starts_[n + 1]).
  std::vector<uint32_t> parent_starts_{0};
  std::vector<GlobalCommitPosition> parents_;
  ReadonlySegmentPtr parent_;
  uint32_t num_change_ids_ = 0;
  uint32_t num_parent_commits_ = 0;
};

}  // namespace vz_lib::default_index
