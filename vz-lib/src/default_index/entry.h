// The vocabulary every part of the commit index shares: positions of commits
// in the whole index and within one segment, the short parent lists, the
// interface both segment kinds implement, and the view of one commit found
// by position.
//
// Every parent has a lower global position than its child (a commit is
// added only after its parents), so descending position order is a
// topological order, children first. Generation numbers likewise grow from
// parent to child: 0 without parents, else one more than the largest
// generation of the parents.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vz_lib/inline_vec.h"
#include "vz_lib/object_id.h"

namespace vz_lib::default_index {

using backend::ChangeId;
using backend::CommitId;
using object_id::HexPrefix;
using object_id::PrefixResolution;

// The position of a commit in the whole index; 0 for the first commit.
struct GlobalCommitPosition {
  uint32_t value = 0;
  friend auto operator<=>(const GlobalCommitPosition&, const GlobalCommitPosition&) = default;
  // GlobalCommitPosition(7)
  std::string debug_string() const;
};

// The position of a commit within one segment; 0 for its first commit.
struct LocalCommitPosition {
  uint32_t value = 0;
  friend auto operator<=>(const LocalCommitPosition&, const LocalCommitPosition&) = default;
};

// Parents in parent order; ordinary commits and merges stay inline.
using ParentPositions = InlineVec<GlobalCommitPosition, 4>;
// The commits of one change id within one segment.
using LocalPositions = InlineVec<LocalCommitPosition, 4>;
// The commits of one change id in the whole index.
using GlobalPositions = InlineVec<GlobalCommitPosition, 4>;

class ReadonlyCommitIndexSegment;
using ReadonlySegmentPtr = std::shared_ptr<const ReadonlyCommitIndexSegment>;

// Id bytes as characters, for writing and ordering them (string views
// compare bytes as unsigned values, a proper prefix first: the id order).
inline std::string_view byte_view(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <typename Id>
using Neighbors = std::pair<std::optional<Id>, std::optional<Id>>;

// One segment of the chain: a run of commits at consecutive global
// positions starting at num_parent_commits(), on top of its parent file.
// Local positions given to it must be below num_local_commits().
class CommitIndexSegment {
 public:
  virtual ~CommitIndexSegment() = default;

  virtual uint32_t num_parent_commits() const = 0;
  virtual uint32_t num_local_commits() const = 0;
  virtual const ReadonlySegmentPtr& parent_file() const = 0;
  virtual std::optional<LocalCommitPosition> commit_id_to_pos(const CommitId& id) const = 0;
  // The nearest smaller and larger ids of this segment, the id excluded.
  virtual Neighbors<CommitId> resolve_neighbor_commit_ids(const CommitId& id) const = 0;
  virtual PrefixResolution<CommitId> resolve_commit_id_prefix(const HexPrefix& prefix) const = 0;
  virtual Neighbors<ChangeId> resolve_neighbor_change_ids(const ChangeId& id) const = 0;
  // A single match carries the change id and its commits, ascending.
  virtual PrefixResolution<std::pair<ChangeId, LocalPositions>> resolve_change_id_prefix(
      const HexPrefix& prefix) const = 0;
  virtual uint32_t generation_number(LocalCommitPosition pos) const = 0;
  virtual CommitId commit_id(LocalCommitPosition pos) const = 0;
  virtual ChangeId change_id(LocalCommitPosition pos) const = 0;
  virtual uint32_t num_parents(LocalCommitPosition pos) const = 0;
  virtual ParentPositions parent_positions(LocalCommitPosition pos) const = 0;

  // num_parent_commits() + num_local_commits().
  uint32_t num_commits() const { return num_parent_commits() + num_local_commits(); }
};

// One commit found by global position; valid while its segment lives.
class CommitEntry {
 public:
  CommitEntry(const CommitIndexSegment& segment, GlobalCommitPosition pos, LocalCommitPosition local_pos)
      : segment_(&segment), pos_(pos), local_pos_(local_pos) {}

  GlobalCommitPosition position() const { return pos_; }
  LocalCommitPosition local_position() const { return local_pos_; }
  uint32_t generation_number() const { return segment_->generation_number(local_pos_); }
  CommitId commit_id() const { return segment_->commit_id(local_pos_); }
  ChangeId change_id() const { return segment_->change_id(local_pos_); }
  uint32_t num_parents() const { return segment_->num_parents(local_pos_); }
  ParentPositions parent_positions() const { return segment_->parent_positions(local_pos_); }

 private:
  const CommitIndexSegment* segment_;
  GlobalCommitPosition pos_;
  LocalCommitPosition local_pos_;
};

}  // namespace vz_lib::default_index

template <>
struct std::hash<vz_lib::default_index::GlobalCommitPosition> {
  size_t operator()(vz_lib::default_index::GlobalCommitPosition p) const { return std::hash<uint32_t>{}(p.value); }
};
