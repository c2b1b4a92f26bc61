/*
 * Holds new commits as flat id bytes plus parent ranges, with both id orders kept as sets of local
 * positions. add_commit_data skips ids already in the chain, finds the parents' global positions
 * and generations through indexed_parent, and appends the bytes before inserting into the sets,
 * since their comparators read those bytes. add_commits_from replays another segment's own commits
 * through add_commit_data by parent id.
 */
#include "default_index/mutable_segment.h"

#include <algorithm>

#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {

using Bytes = std::span<const uint8_t>;

int compare_bytes(Bytes a, Bytes b) { return byte_view(a).compare(byte_view(b)); }

Bytes bytes_of(const HexPrefix& prefix) { return prefix.prefix_bytes(); }

template <typename Id>
Id id_of(Bytes bytes) {
  return Id::from_bytes(bytes);
}

}  // namespace

bool CommitIdOrder::operator()(uint32_t a, uint32_t b) const {
  return compare_bytes(ids->commit_id(a), ids->commit_id(b)) < 0;
}
bool CommitIdOrder::operator()(uint32_t a, Bytes b) const { return compare_bytes(ids->commit_id(a), b) < 0; }
bool CommitIdOrder::operator()(Bytes a, uint32_t b) const { return compare_bytes(a, ids->commit_id(b)) < 0; }

// Positions compare by change id, then by position, so the commits of one change id sit together
// in ascending order: same-id positions 7 and 2 order as 2, 7.
bool ChangeIdOrder::operator()(uint32_t a, uint32_t b) const { return (*this)(a, ChangeKey{ids->change_id(b), b}); }
bool ChangeIdOrder::operator()(uint32_t a, const ChangeKey& b) const {
  const int c = compare_bytes(ids->change_id(a), b.id);
  return c < 0 || (c == 0 && a < b.pos);
}
bool ChangeIdOrder::operator()(const ChangeKey& a, uint32_t b) const {
  const int c = compare_bytes(a.id, ids->change_id(b));
  return c < 0 || (c == 0 && a.pos < b);
}

// ids_ is declared before both sets, so ids_.get() already points at the columns when the
// comparators are built.
MutableCommitIndexSegment::MutableCommitIndexSegment(size_t commit_id_length, size_t change_id_length)
    : ids_(std::make_unique<SegmentIdColumns>(SegmentIdColumns{commit_id_length, change_id_length, {}, {}})),
      commit_order_(CommitIdOrder{ids_.get()}),
      change_order_(ChangeIdOrder{ids_.get()}) {}

MutableCommitIndexSegment MutableCommitIndexSegment::full(size_t commit_id_length, size_t change_id_length) {
  return MutableCommitIndexSegment(commit_id_length, change_id_length);
}

// num_parent_commits_ is read before parent is moved; over a 100-commit parent, the first local
// commit gets global position 100.
MutableCommitIndexSegment MutableCommitIndexSegment::incremental(ReadonlySegmentPtr parent) {
  MutableCommitIndexSegment s(parent->commit_id_length(), parent->change_id_length());
  s.num_parent_commits_ = parent->num_commits();
  s.parent_ = std::move(parent);
  return s;
}

void MutableCommitIndexSegment::check_pos(LocalCommitPosition pos) const {
  if (!(pos.value < generations_.size())) invariant_failed("local position outside the segment");
}

std::span<const GlobalCommitPosition> MutableCommitIndexSegment::parents_of(LocalCommitPosition pos) const {
  check_pos(pos);
  // parent_starts_ has one entry more than there are commits: commit 0 with one parent and commit
  // 1 with two give {0, 1, 3}, so commit 1's parents start at 1 with length 2.
  return std::span(parents_).subspan(parent_starts_[pos.value],
                                     parent_starts_[pos.value + 1] - parent_starts_[pos.value]);
}

uint32_t MutableCommitIndexSegment::generation_number(LocalCommitPosition pos) const {
  check_pos(pos);
  return generations_[pos.value];
}

CommitId MutableCommitIndexSegment::commit_id(LocalCommitPosition pos) const {
  check_pos(pos);
  return id_of<CommitId>(ids_->commit_id(pos.value));
}

ChangeId MutableCommitIndexSegment::change_id(LocalCommitPosition pos) const {
  check_pos(pos);
  return id_of<ChangeId>(ids_->change_id(pos.value));
}

uint32_t MutableCommitIndexSegment::num_parents(LocalCommitPosition pos) const {
  return static_cast<uint32_t>(parents_of(pos).size());
}

ParentPositions MutableCommitIndexSegment::parent_positions(LocalCommitPosition pos) const {
  ParentPositions out;
  for (GlobalCommitPosition p : parents_of(pos)) out.push_back(p);
  return out;
}

std::pair<GlobalCommitPosition, uint32_t> MutableCommitIndexSegment::indexed_parent(const CommitId& id) const {
  // This segment is searched first, then each parent file in turn; local 3 in a segment over 100
  // earlier commits is global 103.
  if (auto local = commit_id_to_pos(id)) {
    return {GlobalCommitPosition{num_parent_commits_ + local->value}, generations_[local->value]};
  }
  for (const ReadonlyCommitIndexSegment* f = parent_.get(); f != nullptr; f = f->parent_file().get()) {
    if (auto local = f->commit_id_to_pos(id)) {
      return {GlobalCommitPosition{f->num_parent_commits() + local->value}, f->generation_number(*local)};
    }
  }
  invariant_failed("parent commit is not indexed");
}

void MutableCommitIndexSegment::reserve(size_t commits, size_t parents) {
  const size_t total = generations_.size() + commits;
  ids_->commit_ids.reserve(total * ids_->commit_id_length);
  ids_->change_ids.reserve(total * ids_->change_id_length);
  generations_.reserve(total);
  parent_starts_.reserve(total + 1);
  parents_.reserve(parents_.size() + parents);
}

void MutableCommitIndexSegment::add_commit_data(CommitId commit_id, ChangeId change_id,
                                                std::span<const CommitId> parent_ids) {
  // An id found anywhere in the chain returns before the length check, so a repeat changes
  // nothing, whatever its change id.
  if (commit_id_to_pos(commit_id)) return;
  for (const ReadonlyCommitIndexSegment* f = parent_.get(); f != nullptr; f = f->parent_file().get()) {
    if (f->commit_id_to_pos(commit_id)) return;
  }
  if (commit_id.size() != ids_->commit_id_length || change_id.size() != ids_->change_id_length) {
    invariant_failed("id of another length in the segment");
  }
  // One more than the highest parent generation, and 0 without parents: parents at 4 and 7 give 8.
  uint32_t generation = 0;
  for (const CommitId& parent_id : parent_ids) {
    const auto [pos, parent_generation] = indexed_parent(parent_id);
    generation = std::max(generation, parent_generation + 1);
    parents_.push_back(pos);
  }
  const size_t n = generations_.size();
  // The new local position, its global position and the parent count must all stay below 32 bits.
  if (!(n < UINT32_MAX && uint64_t{num_parent_commits_} + n < UINT32_MAX && parents_.size() < UINT32_MAX)) {
    invariant_failed("index holds more commits than 32 bits count");
  }
  const auto local = static_cast<uint32_t>(n);
  // Bytes and the parent range go in before either set insert, because the comparators read
  // position `local`'s ids while inserting.
  ids_->commit_ids.insert(ids_->commit_ids.end(), commit_id.as_bytes().begin(), commit_id.as_bytes().end());
  ids_->change_ids.insert(ids_->change_ids.end(), change_id.as_bytes().begin(), change_id.as_bytes().end());
  generations_.push_back(generation);
  parent_starts_.push_back(static_cast<uint32_t>(parents_.size()));
  commit_order_.insert(local);
  // A change id is new when no commit before this one has it.
  const auto at = change_order_.insert(local).first;
  // `local` is the highest position yet, so it lands after every earlier commit of its change id;
  // its predecessor shares the id exactly when that id was seen before.
  if (at == change_order_.begin() || compare_bytes(ids_->change_id(*std::prev(at)), ids_->change_id(local)) != 0) {
    ++num_change_ids_;
  }
}

void MutableCommitIndexSegment::add_commits_from(const CommitIndexSegment& other) {
  // A global end; walking other's own commits in ascending order adds a parent from that run
  // before its children.
  const uint32_t end = other.num_commits();
  std::vector<CommitId> parent_ids;
  for (uint32_t pos = other.num_parent_commits(); pos < end; ++pos) {
    const LocalCommitPosition local{pos - other.num_parent_commits()};
    parent_ids.clear();
    for (GlobalCommitPosition parent : other.parent_positions(local)) {
      // Subtracting the holder's num_parent_commits makes the parent's position local so its id
      // can be read; ids go to add_commit_data so that it resolves the parents again in this
      // chain.
      const CommitIndexSegment& holder = segment_holding(other, parent);
      parent_ids.push_back(holder.commit_id(LocalCommitPosition{parent.value - holder.num_parent_commits()}));
    }
    add_commit_data(other.commit_id(local), other.change_id(local), parent_ids);
  }
}

std::optional<LocalCommitPosition> MutableCommitIndexSegment::commit_id_to_pos(const CommitId& id) const {
  auto it = commit_order_.find(Bytes(id.as_bytes()));
  if (it == commit_order_.end()) return std::nullopt;
  return LocalCommitPosition{*it};
}

Neighbors<CommitId> MutableCommitIndexSegment::resolve_neighbor_commit_ids(const CommitId& id) const {
  Neighbors<CommitId> out;
  const Bytes key(id.as_bytes());
  // The entry before lower_bound is the greatest id below `id`, and upper_bound gives the least id
  // above it, so `id` itself is never a neighbor; a side stays empty at an end of the order.
  if (auto it = commit_order_.lower_bound(key); it != commit_order_.begin()) {
    out.first = id_of<CommitId>(ids_->commit_id(*std::prev(it)));
  }
  if (auto it = commit_order_.upper_bound(key); it != commit_order_.end()) {
    out.second = id_of<CommitId>(ids_->commit_id(*it));
  }
  return out;
}

Neighbors<ChangeId> MutableCommitIndexSegment::resolve_neighbor_change_ids(const ChangeId& id) const {
  Neighbors<ChangeId> out;
  const Bytes key(id.as_bytes());
  // Key position 0 sorts before, and UINT32_MAX after, every commit of that change id, since
  // positions stay below UINT32_MAX, so the neighbors skip all commits sharing `id`.
  if (auto it = change_order_.lower_bound(ChangeKey{key, 0}); it != change_order_.begin()) {
    out.first = id_of<ChangeId>(ids_->change_id(*std::prev(it)));
  }
  if (auto it = change_order_.upper_bound(ChangeKey{key, UINT32_MAX}); it != change_order_.end()) {
    out.second = id_of<ChangeId>(ids_->change_id(*it));
  }
  return out;
}

PrefixResolution<CommitId> MutableCommitIndexSegment::resolve_commit_id_prefix(const HexPrefix& prefix) const {
  // Only the first id not below the prefix bytes is tested; if it matches, a matching successor
  // makes the result ambiguous.
  auto it = commit_order_.lower_bound(bytes_of(prefix));
  if (it == commit_order_.end() || !prefix.matches(ids_->commit_id(*it))) {
    return PrefixResolution<CommitId>::no_match();
  }
  const uint32_t first = *it;
  if (++it != commit_order_.end() && prefix.matches(ids_->commit_id(*it))) {
    return PrefixResolution<CommitId>::ambiguous_match();
  }
  return PrefixResolution<CommitId>::single_match(id_of<CommitId>(ids_->commit_id(first)));
}

PrefixResolution<std::pair<ChangeId, LocalPositions>> MutableCommitIndexSegment::resolve_change_id_prefix(
    const HexPrefix& prefix) const {
  using Result = PrefixResolution<std::pair<ChangeId, LocalPositions>>;
  auto it = change_order_.lower_bound(ChangeKey{bytes_of(prefix), 0});
  if (it == change_order_.end() || !prefix.matches(ids_->change_id(*it))) return Result::no_match();
  const Bytes id = ids_->change_id(*it);
  LocalPositions positions;
  // The run of equal change ids yields that id's commits in ascending position order.
  for (; it != change_order_.end() && compare_bytes(ids_->change_id(*it), id) == 0; ++it) {
    positions.push_back(LocalCommitPosition{*it});
  }
  // A second, distinct change id that still matches makes the result ambiguous; several commits of
  // one id do not.
  if (it != change_order_.end() && prefix.matches(ids_->change_id(*it))) return Result::ambiguous_match();
  return Result::single_match({id_of<ChangeId>(id), std::move(positions)});
}

}  // namespace vz_lib::default_index
