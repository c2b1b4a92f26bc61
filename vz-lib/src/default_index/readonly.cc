/*
 * Parses commit segment files and answers id, change-id and graph queries by reading little-endian
 * words straight out of the mapped bytes. load follows parent names from the requested file down
 * to the root, then builds the segments root first through load_with_parent_file, so each segment
 * holds its already-loaded parent. load_with_parent_file reads the four counts, checks the total
 * length, computes every table offset and runs check() before handing the segment out; the queries
 * then read words at offsets that check() has already validated. Commit and change ids are found
 * by binary search in sorted tables through bisect. Global positions below num_parent_commits_
 * belong to ancestor segments, which segment_holding reaches by walking the parent chain.
 */
#include "default_index/readonly.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/hex_digits.h"
#include "util/invariant.h"

namespace vz_lib::default_index {
namespace {

// Reinterprets the bytes as chars without copying, so the view borrows from `bytes` and must not
// outlive it.
std::string_view view_of(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> span_of(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

template <typename Id>
Id id_from_view(std::string_view bytes) {
  return Id::from_bytes(bytes);
}

// Where a file's counts begin, and its parent's name, or the load error.
struct FileHead {
  // Empty for a root file, whose parent name length is 0.
  std::optional<std::string> parent;
  // Byte offset of the four u32 counts: 8 for a root, 8 plus the name length otherwise.
  size_t counts_at = 0;
};

// Reads the version at byte 0 and the parent name length at byte 4; the name follows at byte 8.
// Short input is an unexpected EOF, a foreign version is reported with both versions, and a name
// that is not 128 lower-case hex digits is invalid data. Example: a 128-byte name puts the counts
// at 8 + 128 = 136.
std::expected<FileHead, ReadonlyIndexLoadError> parse_head(std::string_view bytes, const std::string& name) {
  if (bytes.size() < 4) return std::unexpected(ReadonlyIndexLoadError::other(kCommitKind, name, IoError::unexpected_eof()));
  const uint32_t version = read_u32(bytes, 0);
  if (version != kCommitSegmentVersion) {
    return std::unexpected(ReadonlyIndexLoadError::unexpected_version(kCommitKind, version, kCommitSegmentVersion));
  }
  if (bytes.size() < 8) return std::unexpected(ReadonlyIndexLoadError::other(kCommitKind, name, IoError::unexpected_eof()));
  const size_t len = read_u32(bytes, 4);
  FileHead head;
  head.counts_at = 8;
  if (len == 0) return head;
  // Subtracting 8 cannot wrap, because the size was checked to be at least 8 just above.
  if (len > bytes.size() - 8) {
    return std::unexpected(ReadonlyIndexLoadError::other(kCommitKind, name, IoError::unexpected_eof()));
  }
  std::string parent(bytes.substr(8, len));
  if (!is_segment_file_name(parent)) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kCommitKind, name, "parent file name is not valid hex"));
  }
  head.parent = std::move(parent);
  head.counts_at = 8 + len;
  return head;
}

// Shared by the two sorted tables: rows 0..size-1 whose ids `row_id` gives.
template <typename RowId>
PositionLookupResult bisect(uint32_t size, std::string_view bytes, RowId&& row_id) {
  uint32_t low = 0;
  uint32_t high = size;
  while (low < high) {
    // Taking half the distance from `low` keeps the midpoint from overflowing u32.
    const uint32_t mid = low + (high - low) / 2;
    const int c = row_id(mid).compare(bytes);
    if (c > 0) {
      high = mid;
    } else if (c < 0) {
      low = mid + 1;
    } else {
      return {true, mid, size};
    }
  }
  return {false, low, size};
}

template <typename Id, typename RowId>
Neighbors<Id> neighbors_of(PositionLookupResult r, RowId&& row_id) {
  Neighbors<Id> out;
  if (r.row > 0) out.first = id_from_view<Id>(row_id(r.row - 1));
  const uint32_t next = r.found ? r.row + 1 : r.row;
  if (next < r.size) out.second = id_from_view<Id>(row_id(next));
  return out;
}

// How many rows from the search point on match: 0, 1 or 2 (2 = ambiguous).
template <typename RowId>
std::pair<int, uint32_t> matching_rows(PositionLookupResult r, const HexPrefix& prefix, RowId&& row_id) {
  int matches = 0;
  uint32_t first = 0;
  for (uint32_t row = r.row; row < r.size && matches < 2; ++row) {
    // The full hex prefix is tested here, not only the bytes used for the search.
    if (!prefix.matches(span_of(row_id(row)))) break;
    if (matches == 0) first = row;
    ++matches;
  }
  return {matches, first};
}

}  // namespace

bool is_segment_file_name(std::string_view name) {
  return name.size() == kSegmentNameLength && common::is_lower_hex_text(name);
}

LoadResult ReadonlyCommitIndexSegment::load(const std::filesystem::path& dir, const std::string& name,
                                            size_t commit_id_length, size_t change_id_length) {
  // Keeps each file mapped until the whole chain is known, because segments can only be built once
  // their parents exist.
  struct Pending {
    std::string name;
    MappedBytes bytes;
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string> seen;
  std::optional<std::string> next = name;
  while (next) {
    // A name seen before means the chain loops. The error names the child that points back, which
    // exists because the first name cannot repeat on the first pass.
    if (!seen.insert(*next).second) {
      const std::string& child = pending.back().name;
      return std::unexpected(ReadonlyIndexLoadError::invalid_data(
          kCommitKind, child, fmt::format("parent file '{}' repeats a file of the chain", *next)));
    }
    auto bytes = MappedBytes::map_file(dir / *next);
    if (!bytes) {
      return std::unexpected(ReadonlyIndexLoadError::other(kCommitKind, *next, IoError::from_code(bytes.error())));
    }
    // Only the head is parsed at this stage, to learn the parent's name; the full parse happens in
    // the second loop.
    auto head = parse_head(bytes->view(), *next);
    if (!head) return std::unexpected(std::move(head.error()));
    pending.push_back({std::move(*next), std::move(*bytes)});
    next = std::move(head->parent);
  }
  ReadonlySegmentPtr parent;
  // Walking `pending` backwards builds the root first, so each call receives its loaded parent.
  // The first failure is returned and the segments built so far are dropped.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    auto segment = load_with_parent_file(std::move(it->bytes), std::move(it->name), std::move(parent),
                                         commit_id_length, change_id_length);
    if (!segment) return segment;
    parent = std::move(*segment);
  }
  return parent;
}

LoadResult ReadonlyCommitIndexSegment::load_with_parent_file(MappedBytes bytes, std::string name,
                                                             ReadonlySegmentPtr parent, size_t commit_id_length,
                                                             size_t change_id_length) {
  auto head = parse_head(bytes.view(), name);
  if (!head) return std::unexpected(std::move(head.error()));
  // A mismatch here comes from the caller rather than from the file, so it fails an invariant
  // instead of returning a load error.
  if (head->parent.has_value() != (parent != nullptr) || (parent && parent->name() != *head->parent)) {
    invariant_failed("the loaded parent segment is the one the file names");
  }
  const std::string_view view = bytes.view();
  // The four counts need 16 bytes. parse_head already guarantees that the size is at least
  // counts_at, so this subtraction cannot wrap.
  if (view.size() - head->counts_at < 16) {
    return std::unexpected(ReadonlyIndexLoadError::other(kCommitKind, name, IoError::unexpected_eof()));
  }
  std::shared_ptr<ReadonlyCommitIndexSegment> s(new ReadonlyCommitIndexSegment());
  s->c_ = read_u32(view, head->counts_at);
  s->h_ = read_u32(view, head->counts_at + 4);
  s->l_ = read_u32(view, head->counts_at + 8);
  s->f_ = read_u32(view, head->counts_at + 12);
  s->a_ = commit_id_length;
  s->b_ = change_id_length;
  const uint64_t a = commit_id_length;
  const uint64_t b = change_id_length;
  // Each commit takes a 16+a byte entry and a 4-byte lookup word; each change id takes b bytes and
  // a 4-byte lookup word; overflow tables take 4 bytes per word. Example: a=20, b=16, c=2, h=1,
  // l=f=0 gives 2·40 + 16 + 4 = 100 bytes. The math is 64-bit so that large counts cannot wrap.
  const uint64_t expected = uint64_t{s->c_} * (a + 20) + uint64_t{s->h_} * b +
                            4 * (uint64_t{s->h_} + uint64_t{s->l_} + uint64_t{s->f_});
  const size_t data_at = head->counts_at + 16;
  if (view.size() - data_at != expected) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kCommitKind, name, "unexpected data length"));
  }
  s->num_parent_commits_ = parent ? parent->num_commits() : 0;
  // Keeping every position and count below kOverflowFlag is what lets a word at or above the flag
  // mean an overflow reference without ambiguity.
  if (uint64_t{s->num_parent_commits_} + s->c_ >= kOverflowFlag || s->h_ >= kOverflowFlag ||
      s->l_ >= kOverflowFlag || s->f_ >= kOverflowFlag) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kCommitKind, name, "too many commits"));
  }
  // Entry layout: generation at 0, parent words at 4 and 8, change-id row at 12, commit id from
  // 16.
  s->entry_size_ = 16 + commit_id_length;
  s->commit_lookup_ = size_t{s->c_} * s->entry_size_;
  // Equals commit_lookup_ + 4c, so the change-id table starts right after the commit lookup words.
  s->change_id_table_ = size_t{s->c_} * (commit_id_length + 20);
  s->change_lookup_ = s->change_id_table_ + size_t{s->h_} * change_id_length;
  s->parent_overflow_ = s->change_lookup_ + 4 * size_t{s->h_};
  s->change_overflow_ = s->parent_overflow_ + 4 * size_t{s->l_};
  s->name_ = std::move(name);
  s->parent_ = std::move(parent);
  s->bytes_ = std::move(bytes);
  // Taken after the move into bytes_, so data_ points into the segment's own mapping.
  s->data_ = s->bytes_.view().substr(data_at);
  // check() needs every offset and the parent set up, so it runs last.
  if (auto damage = s->check()) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kCommitKind, s->name_, std::move(*damage)));
  }
  return s;
}

std::optional<std::string> ReadonlyCommitIndexSegment::check() const {
  // Graph entries: change rows, parent words, overflow runs, generations.
  for (uint32_t p = 0; p < c_; ++p) {
    const size_t at = size_t{p} * entry_size_;
    const uint32_t global = num_parent_commits_ + p;
    if (word(at + 12) >= h_) return fmt::format("change-id row of commit {} is out of range", p);
    const uint32_t w1 = word(at + 4);
    const uint32_t w2 = word(at + 8);
    // A direct first parent allows a direct second parent or UINT32_MAX for none. An overflow
    // first word stores NOT start and needs a flagged second word holding NOT count. Both words
    // all-ones means start 0, count 0: no parents, so the range check is skipped.
    if (w1 < kOverflowFlag && w2 >= kOverflowFlag && w2 != UINT32_MAX) {
      return fmt::format("parent words of commit {} disagree", p);
    }
    if (w1 >= kOverflowFlag && w2 < kOverflowFlag) return fmt::format("parent words of commit {} disagree", p);
    if (w1 >= kOverflowFlag && (w1 != UINT32_MAX || w2 != UINT32_MAX)) {
      const uint64_t start = ~w1;
      const uint64_t count = ~w2;
      // Summed in 64 bits, so a start plus count beyond the parent overflow table cannot wrap into
      // range.
      if (start + count > l_) return fmt::format("parent overflow of commit {} is out of range", p);
    }
    uint32_t expected_generation = 0;
    // Each parent must sit strictly below the commit. That keeps the graph acyclic and means a
    // parent in this segment was checked on an earlier pass. Parents in ancestor segments were
    // checked when those segments loaded.
    for (GlobalCommitPosition parent : parent_positions(LocalCommitPosition{p})) {
      if (parent.value >= global) return fmt::format("parent position of commit {} is not below it", p);
      const uint32_t g = parent.value >= num_parent_commits_
                             ? word(size_t{parent.value - num_parent_commits_} * entry_size_)
                             : [&] {
                                 const auto& holder = segment_holding(*parent_, parent);
                                 return holder.generation_number(
                                     LocalCommitPosition{parent.value - holder.num_parent_commits()});
                               }();
      if (g >= kOverflowFlag) return fmt::format("generation number of commit {} is out of range", p);
      // The generation is one more than the largest parent generation, and 0 for a root. Example:
      // parents at 3 and 5 give 6. The bound on g keeps g + 1 from overflowing.
      expected_generation = std::max(expected_generation, g + 1);
    }
    if (word(at) != expected_generation) return fmt::format("generation number of commit {} is wrong", p);
  }
  // The commit lookup table: positions in range, ids strictly ascending.
  for (uint32_t row = 0; row < c_; ++row) {
    if (word(commit_lookup_ + 4 * size_t{row}) >= c_) return "commit lookup entry is out of range";
    if (row > 0 && lookup_commit_id(row - 1).compare(lookup_commit_id(row)) >= 0) {
      return "commit lookup table is not sorted";
    }
  }
  for (uint32_t i = 0; i < f_; ++i) {
    if (word(change_overflow_ + 4 * size_t{i}) >= c_) return "change overflow entry is out of range";
  }
  // Change ids strictly ascending; each lookup word names a commit of its row.
  for (uint32_t row = 0; row < h_; ++row) {
    if (row > 0 && change_id_row(row - 1).compare(change_id_row(row)) >= 0) return "change-id table is not sorted";
    const uint32_t w = word(change_lookup_ + 4 * size_t{row});
    uint32_t pos = w;
    if (w >= kOverflowFlag) {
      if (~w >= f_) return "change lookup entry is out of range";
      pos = word(change_overflow_ + 4 * size_t{~w});
    } else if (w >= c_) {
      return "change lookup entry is out of range";
    }
    // The commit that a lookup word or overflow word names must point back to this same change
    // row.
    if (change_row_of(pos) != row) return "change lookup entry names another change";
  }
  return std::nullopt;
}

std::string_view ReadonlyCommitIndexSegment::lookup_commit_id(uint32_t row) const {
  const uint32_t pos = word(commit_lookup_ + 4 * size_t{row});
  // Maps the lookup row to a local position, then takes the commit id from byte 16 of that entry.
  return entry(pos).substr(16, a_);
}

PositionLookupResult ReadonlyCommitIndexSegment::commit_id_byte_prefix_to_lookup_pos(std::string_view bytes) const {
  return bisect(c_, bytes, [&](uint32_t row) { return lookup_commit_id(row); });
}

PositionLookupResult ReadonlyCommitIndexSegment::change_id_byte_prefix_to_lookup_pos(std::string_view bytes) const {
  return bisect(h_, bytes, [&](uint32_t row) { return change_id_row(row); });
}

std::optional<LocalCommitPosition> ReadonlyCommitIndexSegment::commit_id_to_pos(const CommitId& id) const {
  const auto r = commit_id_byte_prefix_to_lookup_pos(id.as_byte_view());
  if (!r.found) return std::nullopt;
  // The result is local to this segment, not global.
  return LocalCommitPosition{word(commit_lookup_ + 4 * size_t{r.row})};
}

Neighbors<CommitId> ReadonlyCommitIndexSegment::resolve_neighbor_commit_ids(const CommitId& id) const {
  const auto r = commit_id_byte_prefix_to_lookup_pos(id.as_byte_view());
  return neighbors_of<CommitId>(r, [&](uint32_t row) { return lookup_commit_id(row); });
}

Neighbors<ChangeId> ReadonlyCommitIndexSegment::resolve_neighbor_change_ids(const ChangeId& id) const {
  const auto r = change_id_byte_prefix_to_lookup_pos(id.as_byte_view());
  return neighbors_of<ChangeId>(r, [&](uint32_t row) { return change_id_row(row); });
}

PrefixResolution<CommitId> ReadonlyCommitIndexSegment::resolve_commit_id_prefix(const HexPrefix& prefix) const {
  const auto row_id = [&](uint32_t row) { return lookup_commit_id(row); };
  const auto [matches, first] =
      matching_rows(commit_id_byte_prefix_to_lookup_pos(view_of(prefix.prefix_bytes())), prefix, row_id);
  if (matches == 0) return PrefixResolution<CommitId>::no_match();
  if (matches > 1) return PrefixResolution<CommitId>::ambiguous_match();
  return PrefixResolution<CommitId>::single_match(id_from_view<CommitId>(row_id(first)));
}

PrefixResolution<std::pair<ChangeId, LocalPositions>> ReadonlyCommitIndexSegment::resolve_change_id_prefix(
    const HexPrefix& prefix) const {
  using Result = PrefixResolution<std::pair<ChangeId, LocalPositions>>;
  const auto row_id = [&](uint32_t row) { return change_id_row(row); };
  const auto [matches, row] =
      matching_rows(change_id_byte_prefix_to_lookup_pos(view_of(prefix.prefix_bytes())), prefix, row_id);
  if (matches == 0) return Result::no_match();
  if (matches > 1) return Result::ambiguous_match();
  LocalPositions positions;
  // A direct word is the only commit carrying this change. A flagged word is NOT the start of a
  // run in the change overflow table.
  const uint32_t w = word(change_lookup_ + 4 * size_t{row});
  if (w < kOverflowFlag) {
    positions.push_back(LocalCommitPosition{w});
  } else {
    // Collects consecutive overflow entries while they still belong to this row, stopping at the
    // first foreign entry or the end of the table. Example: w = ~5, with entries 5 and 6 on this
    // row and 7 not, gives two positions.
    for (uint32_t i = ~w; i < f_; ++i) {
      const uint32_t pos = word(change_overflow_ + 4 * size_t{i});
      if (change_row_of(pos) != row) break;
      positions.push_back(LocalCommitPosition{pos});
    }
  }
  return Result::single_match({id_from_view<ChangeId>(row_id(row)), std::move(positions)});
}

uint32_t ReadonlyCommitIndexSegment::generation_number(LocalCommitPosition pos) const {
  if (!(pos.value < c_)) invariant_failed("local position outside the segment");
  return word(size_t{pos.value} * entry_size_);
}

CommitId ReadonlyCommitIndexSegment::commit_id(LocalCommitPosition pos) const {
  if (!(pos.value < c_)) invariant_failed("local position outside the segment");
  return id_from_view<CommitId>(entry(pos.value).substr(16, a_));
}

ChangeId ReadonlyCommitIndexSegment::change_id(LocalCommitPosition pos) const {
  if (!(pos.value < c_)) invariant_failed("local position outside the segment");
  return id_from_view<ChangeId>(change_id_row(change_row_of(pos.value)));
}

uint32_t ReadonlyCommitIndexSegment::num_parents(LocalCommitPosition pos) const {
  if (!(pos.value < c_)) invariant_failed("local position outside the segment");
  const size_t at = size_t{pos.value} * entry_size_;
  const uint32_t w1 = word(at + 4);
  const uint32_t w2 = word(at + 8);
  // Direct words count one each. A second word that is negative but not -1 as int32 holds NOT
  // count, so ~w2 parents are added. Example: w2 = ~3 reads as -4 and adds 3. All-ones words add
  // nothing.
  return (w1 < kOverflowFlag ? 1 : 0) + (w2 < kOverflowFlag ? 1 : 0) +
         (static_cast<int32_t>(w2) < -1 ? ~w2 : 0);
}

// Overflow parents are global positions read from start to start+count; otherwise there is one
// direct parent, plus a second when w2 is not flagged.
ParentPositions ReadonlyCommitIndexSegment::parent_positions(LocalCommitPosition pos) const {
  if (!(pos.value < c_)) invariant_failed("local position outside the segment");
  const size_t at = size_t{pos.value} * entry_size_;
  const uint32_t w1 = word(at + 4);
  const uint32_t w2 = word(at + 8);
  ParentPositions out;
  if (w1 >= kOverflowFlag) {
    const uint32_t start = ~w1;
    const uint32_t count = ~w2;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(GlobalCommitPosition{word(parent_overflow_ + 4 * (size_t{start} + i))});
    }
    return out;
  }
  out.push_back(GlobalCommitPosition{w1});
  if (w2 < kOverflowFlag) out.push_back(GlobalCommitPosition{w2});
  return out;
}

// Steps to the parent while the position lies below the segment's base, then requires that the
// position falls within the segment reached. Example: with files based at 0, 6000 and 8500,
// position 7000 stops at the file based at 6000, at local position 1000.
const CommitIndexSegment& segment_holding(const CommitIndexSegment& top, GlobalCommitPosition pos) {
  const CommitIndexSegment* segment = &top;
  while (pos.value < segment->num_parent_commits()) segment = segment->parent_file().get();
  if (!(pos.value < segment->num_commits())) invariant_failed("position outside the index");
  return *segment;
}

}  // namespace vz_lib::default_index
