/*
 * Turns mutable commit and changed-path segments into file bytes, and names each file by the hex
 * of its BLAKE2b-512 hash. The commit writer leaves the header's two overflow counts as
 * placeholders and patches them once the overflow lists are complete. Both squash functions walk
 * from the newest segment back toward the root, gather counts, and rebuild the gathered segments
 * oldest first, so global positions keep their order.
 */
#include "default_index/segment_writer.h"

#include <algorithm>
#include <ranges>
#include <unordered_map>

#include "util/invariant.h"
#include "vz_lib/content_hash.h"
#include "util/hex_util.h"

namespace vz_lib::default_index {
namespace {

// Overflow references are stored as the bitwise complement of an offset or count, so every plain
// value written must stay below kOverflowFlag. A larger value fails an invariant instead of being
// truncated.
uint32_t below_flag(size_t value) {
  if (!(value < kOverflowFlag)) invariant_failed("index value does not fit below the overflow flag");
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string segment_name_of(std::string_view bytes) {
  return hex_util::encode_hex(content_hash::Blake2b512::digest(bytes));
}

std::string serialize_commit_segment(const MutableCommitIndexSegment& segment) {
  const SegmentIdColumns& ids = segment.ids();
  const uint32_t n = segment.num_local_commits();
  const uint32_t h = segment.num_change_ids();
  // The change ids' rows and lookup words, in change-id order.
  std::vector<uint32_t> change_row(n);
  std::vector<uint32_t> change_lookup;
  change_lookup.reserve(h);
  std::vector<uint32_t> change_overflow;
  const auto& changes = segment.change_order();
  for (auto it = changes.begin(); it != changes.end();) {
    auto end = std::next(it);
    while (end != changes.end() && std::ranges::equal(ids.change_id(*end), ids.change_id(*it))) ++end;
    const auto row = static_cast<uint32_t>(change_lookup.size());
    if (std::next(it) == end) {
      change_lookup.push_back(below_flag(*it));
    } else {
      change_lookup.push_back(~below_flag(change_overflow.size()));
    }
    for (auto p = it; p != end; ++p) {
      change_row[*p] = row;
      if (std::next(it) != end) change_overflow.push_back(below_flag(*p));
    }
    it = end;
  }
  // h must equal the number of runs; otherwise the change-id text and the lookup words would
  // disagree in count.
  if (change_lookup.size() != h) invariant_failed("change id count and change order disagree");

  std::string out;
  out.reserve(24 + kSegmentNameLength + size_t{n} * (20 + ids.commit_id_length) +
              size_t{h} * (4 + ids.change_id_length) + 4 * change_overflow.size());
  append_u32(out, kCommitSegmentVersion);
  if (const auto& parent = segment.parent_file()) {
    append_u32(out, parent->name().size());
    out += parent->name();
  } else {
    append_u32(out, 0);
  }
  append_u32(out, below_flag(n));
  append_u32(out, below_flag(h));
  // Both overflow counts are written as zeros here and patched by put_u32 after the entries, once
  // the lists are complete.
  const size_t overflow_counts_at = out.size();
  append_u32(out, 0);
  append_u32(out, 0);

  std::vector<uint32_t> parent_overflow;
  // Each entry holds the generation, two parent words, the change row and the raw commit id: 16
  // bytes plus the id length.
  for (uint32_t pos = 0; pos < n; ++pos) {
    const LocalCommitPosition local{pos};
    append_u32(out, below_flag(segment.generation_number(local)));
    const auto parents = segment.parents_of(local);
    // Up to two parents sit inline, with UINT32_MAX for a missing one. With more parents, the two
    // words hold the complement of the overflow offset and the complement of the count, and the
    // parents are appended to parent_overflow in their given order.
    if (parents.size() <= 2) {
      append_u32(out, parents.size() >= 1 ? below_flag(parents[0].value) : UINT32_MAX);
      append_u32(out, parents.size() == 2 ? below_flag(parents[1].value) : UINT32_MAX);
    } else {
      append_u32(out, ~below_flag(parent_overflow.size()));
      append_u32(out, ~below_flag(parents.size()));
      for (GlobalCommitPosition p : parents) parent_overflow.push_back(below_flag(p.value));
    }
    append_u32(out, change_row[pos]);
    out += byte_view(ids.commit_id(pos));
  }
  // The commit lookup lists local positions in commit_order and follows all the entries.
  for (uint32_t pos : segment.commit_order()) append_u32(out, below_flag(pos));
  // Writes each change id once per run, in the same order as change_lookup.
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it == changes.begin() || !std::ranges::equal(ids.change_id(*std::prev(it)), ids.change_id(*it))) {
      out += byte_view(ids.change_id(*it));
    }
  }
  for (uint32_t w : change_lookup) append_u32(out, w);
  put_u32(out, overflow_counts_at, below_flag(parent_overflow.size()));
  for (uint32_t w : parent_overflow) append_u32(out, w);
  put_u32(out, overflow_counts_at + 4, below_flag(change_overflow.size()));
  for (uint32_t w : change_overflow) append_u32(out, w);
  return out;
}

std::string serialize_changed_path_segment(const MutableChangedPathIndexSegment& segment) {
  // Collects every path, sorts it and removes duplicates, so each path's text is written once and
  // its row is its index in the sorted list. After five header words come the cumulative
  // per-commit counts starting at 0, one row per changed path, the cumulative text offsets
  // starting at 0, and then the joined text.
  std::vector<repo_path::RepoPath> paths;
  for (const auto& entry : segment.entries) {
    for (const auto& path : entry) paths.push_back(path.as_ref());
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::unordered_map<std::string_view, uint32_t> rows;
  // Each emplace takes the current map size as the row, so rows follow sorted order.
  for (const auto& path : paths) rows.emplace(path.as_internal_file_string(), static_cast<uint32_t>(rows.size()));

  std::string out;
  append_u32(out, kChangedPathSegmentVersion);
  append_u32(out, segment.entries.size());
  // The total changed count and the text length are not known yet. Zeros hold their places until
  // put_u32 fills them in.
  const size_t changed_count_at = out.size();
  append_u32(out, 0);
  append_u32(out, paths.size());
  const size_t text_len_at = out.size();
  append_u32(out, 0);
  size_t total = 0;
  append_u32(out, 0);
  for (const auto& entry : segment.entries) {
    total += entry.size();
    append_u32(out, total);
  }
  put_u32(out, changed_count_at, total);
  for (const auto& entry : segment.entries) {
    for (const auto& path : entry) append_u32(out, rows.at(path.as_internal_file_string()));
  }
  size_t offset = 0;
  append_u32(out, 0);
  for (const auto& path : paths) {
    offset += path.as_internal_file_string().size();
    append_u32(out, offset);
  }
  put_u32(out, text_len_at, offset);
  for (const auto& path : paths) out += path.as_internal_file_string();
  return out;
}

MutableCommitIndexSegment squash_commit_segment(MutableCommitIndexSegment segment) {
  uint64_t n = segment.num_local_commits();
  std::vector<const ReadonlyCommitIndexSegment*> absorbed;
  const ReadonlyCommitIndexSegment* base = segment.parent_file().get();
  // Example: a top of 5 commits over files of 10 and 40 absorbs the 10-commit file (not more than
  // 10) and stops at the 40-commit file (more than 30).
  while (base != nullptr && !(2 * n < base->num_local_commits())) {
    n += base->num_local_commits();
    absorbed.push_back(base);
    base = base->parent_file().get();
  }
  if (absorbed.empty()) return segment;
  // The new segment starts over the first file that was kept, or from scratch when the chain ran
  // out.
  MutableCommitIndexSegment squashed =
      base != nullptr ? MutableCommitIndexSegment::incremental(absorbed.back()->parent_file())
                      : MutableCommitIndexSegment::full(segment.commit_id_length(), segment.change_id_length());
  // Absorbed files are re-added oldest first and the top comes last, so positions keep their
  // original order.
  for (auto it = absorbed.rbegin(); it != absorbed.rend(); ++it) squashed.add_commits_from(**it);
  squashed.add_commits_from(segment);
  return squashed;
}

void squash_changed_path_segments(CompositeChangedPathIndex& index) {
  if (!index.mutable_segment) return;
  uint64_t n = index.mutable_segment->entries.size();
  size_t keep = index.readonly_segments.size();
  // keep counts the readonly segments left untouched. It moves down past each newest segment that
  // holds no more than twice n.
  while (keep > 0 && !(2 * n < index.readonly_segments[keep - 1]->num_commits())) {
    n += index.readonly_segments[keep - 1]->num_commits();
    --keep;
  }
  if (keep == index.readonly_segments.size()) return;
  MutableChangedPathIndexSegment squashed;
  for (size_t i = keep; i < index.readonly_segments.size(); ++i) {
    const auto& segment = *index.readonly_segments[i];
    // Copies each absorbed commit's paths into owned buffers, oldest segment first, so they
    // outlive the readonly segments dropped below.
    for (uint32_t c = 0; c < segment.num_commits(); ++c) {
      std::vector<repo_path::RepoPathBuf> paths;
      for (repo_path::RepoPath p : segment.changed_paths(c)) paths.push_back(p.to_owned());
      squashed.entries.push_back(std::move(paths));
    }
  }
  // The mutable entries go last. start_commit_pos is not touched, because the segments before
  // `keep` stay in place.
  for (auto& entry : index.mutable_segment->entries) squashed.entries.push_back(std::move(entry));
  index.readonly_segments.resize(keep);
  index.mutable_segment = std::move(squashed);
}

}  // namespace vz_lib::default_index
