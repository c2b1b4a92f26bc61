#include "default_index/segment_writer.h"

#include <algorithm>
#include <unordered_map>

#include "util/invariant.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/hex_util.h"

namespace vz_lib::default_index {
namespace {

uint32_t below_flag(size_t value) {
  if (!(value < kOverflowFlag)) invariant_failed("index value does not fit below the overflow flag");
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string segment_name_of(std::string_view bytes) {
  return hex_util::encode_hex(content_hash::Blake2b512::digest(bytes));
}

std::string serialize_commit_segment(const MutableCommitIndexSegment& segment) {
  const auto& entries = segment.entries();
  const auto& change_positions = segment.change_positions();
  if (segment.commit_positions().size() != entries.size()) invariant_failed("commit map and entries disagree");
  std::string out;
  append_u32(out, kCommitSegmentVersion);
  if (const auto& parent = segment.parent_file()) {
    append_u32(out, parent->name().size());
    out += parent->name();
  } else {
    append_u32(out, 0);
  }
  append_u32(out, below_flag(entries.size()));
  append_u32(out, below_flag(change_positions.size()));
  const size_t overflow_counts_at = out.size();
  append_u32(out, 0);
  append_u32(out, 0);

  std::unordered_map<ChangeId, uint32_t> change_rows;
  change_rows.reserve(change_positions.size());
  for (const auto& [change_id, _] : change_positions) {
    change_rows.emplace(change_id, static_cast<uint32_t>(change_rows.size()));
  }
  std::vector<uint32_t> parent_overflow;
  for (const MutableGraphEntry& entry : entries) {
    if (entry.commit_id.size() != segment.commit_id_length() || entry.change_id.size() != segment.change_id_length()) {
      invariant_failed("id of another length in the segment");
    }
    append_u32(out, below_flag(entry.generation_number));
    const auto& parents = entry.parent_positions;
    if (parents.size() <= 2) {
      append_u32(out, parents.size() >= 1 ? below_flag(parents[0].value) : UINT32_MAX);
      append_u32(out, parents.size() == 2 ? below_flag(parents[1].value) : UINT32_MAX);
    } else {
      append_u32(out, ~below_flag(parent_overflow.size()));
      append_u32(out, ~below_flag(parents.size()));
      for (GlobalCommitPosition p : parents) parent_overflow.push_back(below_flag(p.value));
    }
    append_u32(out, change_rows.at(entry.change_id));
    out += entry.commit_id.as_byte_view();
  }
  for (const auto& [_, pos] : segment.commit_positions()) append_u32(out, below_flag(pos.value));
  for (const auto& [change_id, _] : change_positions) out += change_id.as_byte_view();
  std::vector<uint32_t> change_overflow;
  for (const auto& [_, positions] : change_positions) {
    if (positions.empty()) invariant_failed("change id lookup entry must not be empty");
    if (positions.size() == 1) {
      append_u32(out, below_flag(positions[0].value));
    } else {
      append_u32(out, ~below_flag(change_overflow.size()));
      for (LocalCommitPosition p : positions) change_overflow.push_back(below_flag(p.value));
    }
  }
  put_u32(out, overflow_counts_at, below_flag(parent_overflow.size()));
  for (uint32_t w : parent_overflow) append_u32(out, w);
  put_u32(out, overflow_counts_at + 4, below_flag(change_overflow.size()));
  for (uint32_t w : change_overflow) append_u32(out, w);
  return out;
}

std::string serialize_changed_path_segment(const MutableChangedPathIndexSegment& segment) {
  std::vector<repo_path::RepoPath> paths;
  for (const auto& entry : segment.entries) {
    for (const auto& path : entry) paths.push_back(path.as_ref());
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::unordered_map<std::string_view, uint32_t> rows;
  for (const auto& path : paths) rows.emplace(path.as_internal_file_string(), static_cast<uint32_t>(rows.size()));

  std::string out;
  append_u32(out, kChangedPathSegmentVersion);
  append_u32(out, segment.entries.size());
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
  while (base != nullptr && !(2 * n < base->num_local_commits())) {
    n += base->num_local_commits();
    absorbed.push_back(base);
    base = base->parent_file().get();
  }
  if (absorbed.empty()) return segment;
  MutableCommitIndexSegment squashed =
      base != nullptr ? MutableCommitIndexSegment::incremental(absorbed.back()->parent_file())
                      : MutableCommitIndexSegment::full(segment.commit_id_length(), segment.change_id_length());
  for (auto it = absorbed.rbegin(); it != absorbed.rend(); ++it) squashed.add_commits_from(**it);
  squashed.add_commits_from(segment);
  return squashed;
}

void squash_changed_path_segments(CompositeChangedPathIndex& index) {
  if (!index.mutable_segment) return;
  uint64_t n = index.mutable_segment->entries.size();
  size_t keep = index.readonly_segments.size();
  while (keep > 0 && !(2 * n < index.readonly_segments[keep - 1]->num_commits())) {
    n += index.readonly_segments[keep - 1]->num_commits();
    --keep;
  }
  if (keep == index.readonly_segments.size()) return;
  MutableChangedPathIndexSegment squashed;
  for (size_t i = keep; i < index.readonly_segments.size(); ++i) {
    const auto& segment = *index.readonly_segments[i];
    for (uint32_t c = 0; c < segment.num_commits(); ++c) {
      std::vector<repo_path::RepoPathBuf> paths;
      for (repo_path::RepoPath p : segment.changed_paths(c)) paths.push_back(p.to_owned());
      squashed.entries.push_back(std::move(paths));
    }
  }
  for (auto& entry : index.mutable_segment->entries) squashed.entries.push_back(std::move(entry));
  index.readonly_segments.resize(keep);
  index.mutable_segment = std::move(squashed);
}

}  // namespace vz_lib::default_index
