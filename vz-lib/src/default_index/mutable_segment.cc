#include "default_index/mutable_segment.h"

#include <algorithm>

#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {

template <typename Map>
auto neighbors_in(const Map& map, const typename Map::key_type& id) {
  Neighbors<typename Map::key_type> out;
  auto it = map.lower_bound(id);
  if (it != map.begin()) out.first = std::prev(it)->first;
  if (it != map.end() && it->first == id) ++it;
  if (it != map.end()) out.second = it->first;
  return out;
}

// The first id at or after the prefix's bytes and whether a second matches.
template <typename Map>
auto prefix_scan(const Map& map, const HexPrefix& prefix) {
  using Id = typename Map::key_type;
  auto it = map.lower_bound(Id(prefix.prefix_bytes()));
  struct Scan {
    int matches = 0;
    typename Map::const_iterator first;
  } scan{0, map.end()};
  for (; it != map.end() && scan.matches < 2; ++it) {
    if (!prefix.matches(it->first)) break;
    if (scan.matches == 0) scan.first = it;
    ++scan.matches;
  }
  return scan;
}

}  // namespace

MutableCommitIndexSegment MutableCommitIndexSegment::full(size_t commit_id_length, size_t change_id_length) {
  MutableCommitIndexSegment s;
  s.commit_id_length_ = commit_id_length;
  s.change_id_length_ = change_id_length;
  return s;
}

MutableCommitIndexSegment MutableCommitIndexSegment::incremental(ReadonlySegmentPtr parent) {
  MutableCommitIndexSegment s;
  s.commit_id_length_ = parent->commit_id_length();
  s.change_id_length_ = parent->change_id_length();
  s.num_parent_commits_ = parent->num_commits();
  s.parent_ = std::move(parent);
  return s;
}

const MutableGraphEntry& MutableCommitIndexSegment::entry(LocalCommitPosition pos) const {
  if (!(pos.value < entries_.size())) invariant_failed("local position outside the segment");
  return entries_[pos.value];
}

void MutableCommitIndexSegment::add_commit_data(CommitId commit_id, ChangeId change_id,
                                                std::span<const CommitId> parent_ids) {
  if (commit_positions_.contains(commit_id)) return;
  for (const ReadonlyCommitIndexSegment* f = parent_.get(); f != nullptr; f = f->parent_file().get()) {
    if (f->commit_id_to_pos(commit_id)) return;
  }
  MutableGraphEntry entry{std::move(commit_id), std::move(change_id), {}, 0};
  entry.parent_positions.reserve(parent_ids.size());
  for (const CommitId& parent_id : parent_ids) {
    GlobalCommitPosition pos;
    uint32_t generation = 0;
    if (auto it = commit_positions_.find(parent_id); it != commit_positions_.end()) {
      pos = GlobalCommitPosition{num_parent_commits_ + it->second.value};
      generation = entries_[it->second.value].generation_number;
    } else {
      const ReadonlyCommitIndexSegment* f = parent_.get();
      std::optional<LocalCommitPosition> local;
      for (; f != nullptr; f = f->parent_file().get()) {
        if ((local = f->commit_id_to_pos(parent_id))) break;
      }
      if (f == nullptr) invariant_failed("parent commit is not indexed");
      pos = GlobalCommitPosition{f->num_parent_commits() + local->value};
      generation = f->generation_number(*local);
    }
    entry.generation_number = std::max(entry.generation_number, generation + 1);
    entry.parent_positions.push_back(pos);
  }
  if (!(entries_.size() < UINT32_MAX && uint64_t{num_parent_commits_} + entries_.size() < UINT32_MAX)) {
    invariant_failed("index holds more commits than 32 bits count");
  }
  const LocalCommitPosition local{static_cast<uint32_t>(entries_.size())};
  commit_positions_.emplace(entry.commit_id, local);
  change_positions_[entry.change_id].push_back(local);
  entries_.push_back(std::move(entry));
}

void MutableCommitIndexSegment::add_commits_from(const CommitIndexSegment& other) {
  const uint32_t end = other.num_commits();
  std::vector<CommitId> parent_ids;
  for (uint32_t pos = other.num_parent_commits(); pos < end; ++pos) {
    const LocalCommitPosition local{pos - other.num_parent_commits()};
    parent_ids.clear();
    for (GlobalCommitPosition parent : other.parent_positions(local)) {
      const CommitIndexSegment& holder = segment_holding(other, parent);
      parent_ids.push_back(holder.commit_id(LocalCommitPosition{parent.value - holder.num_parent_commits()}));
    }
    add_commit_data(other.commit_id(local), other.change_id(local), parent_ids);
  }
}

std::optional<LocalCommitPosition> MutableCommitIndexSegment::commit_id_to_pos(const CommitId& id) const {
  auto it = commit_positions_.find(id);
  if (it == commit_positions_.end()) return std::nullopt;
  return it->second;
}

Neighbors<CommitId> MutableCommitIndexSegment::resolve_neighbor_commit_ids(const CommitId& id) const {
  return neighbors_in(commit_positions_, id);
}

Neighbors<ChangeId> MutableCommitIndexSegment::resolve_neighbor_change_ids(const ChangeId& id) const {
  return neighbors_in(change_positions_, id);
}

PrefixResolution<CommitId> MutableCommitIndexSegment::resolve_commit_id_prefix(const HexPrefix& prefix) const {
  const auto scan = prefix_scan(commit_positions_, prefix);
  if (scan.matches == 0) return PrefixResolution<CommitId>::no_match();
  if (scan.matches > 1) return PrefixResolution<CommitId>::ambiguous_match();
  return PrefixResolution<CommitId>::single_match(scan.first->first);
}

PrefixResolution<std::pair<ChangeId, LocalPositions>> MutableCommitIndexSegment::resolve_change_id_prefix(
    const HexPrefix& prefix) const {
  using Result = PrefixResolution<std::pair<ChangeId, LocalPositions>>;
  const auto scan = prefix_scan(change_positions_, prefix);
  if (scan.matches == 0) return Result::no_match();
  if (scan.matches > 1) return Result::ambiguous_match();
  return Result::single_match({scan.first->first, scan.first->second});
}

}  // namespace vz_lib::default_index
