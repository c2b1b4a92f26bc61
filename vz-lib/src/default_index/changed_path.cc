/*
 * Parses and checks changed-path segment files and answers, for a commit position, which paths it
 * changed. load_from checks the version, the header and the exact length, then lays out table
 * offsets within the data after the 20-byte header. check_words validates every word before the
 * segment is returned, so path and changed_paths can read words directly. The composite places
 * readonly segments after a start position and appends new commits to an optional in-memory
 * segment.
 */
#include "default_index/changed_path.h"

#include <fmt/format.h>

#include "util/invariant.h"
#include "util/text_util.h"

namespace vz_lib::default_index {
namespace {

// Returns the first damage found, or nothing. Both running-total tables must start at 0, never
// decrease and end at their total. For example, with f=2 and g=3 the commit table 0,1,3 passes,
// while 0,2,1 fails.
std::optional<std::string> check_words(std::string_view data, uint32_t f, uint32_t g, uint32_t h, uint32_t n,
                                       size_t changed_paths_at, size_t offsets_at, size_t text_at) {
  uint32_t previous = 0;
  for (uint32_t i = 0; i <= f; ++i) {
    const uint32_t t = read_u32(data, 4 * size_t{i});
    if ((i == 0 && t != 0) || t < previous || t > g) return "commit table is out of order";
    previous = t;
  }
  if (previous != g) return "commit table does not end at the changed-path count";
  for (uint32_t i = 0; i < g; ++i) {
    // Each changed-path entry is a row into the path table, so it must be below h.
    if (read_u32(data, changed_paths_at + 4 * size_t{i}) >= h) return "changed-path row is out of range";
  }
  previous = 0;
  for (uint32_t j = 0; j <= h; ++j) {
    const uint32_t o = read_u32(data, offsets_at + 4 * size_t{j});
    if ((j == 0 && o != 0) || o < previous || o > n) return "path offsets are out of order";
    previous = o;
  }
  if (previous != n) return "path offsets do not end at the path text length";
  std::string_view last;
  for (uint32_t j = 0; j < h; ++j) {
    const uint32_t start = read_u32(data, offsets_at + 4 * size_t{j});
    const uint32_t end = read_u32(data, offsets_at + 4 * size_t{j} + 4);
    // The offsets were already checked to be ordered and bounded by n, so this substring lies
    // inside the path text.
    const std::string_view text = data.substr(text_at + start, end - start);
    if (!is_valid_utf8(text) || !repo_path::is_valid_repo_path_str(text)) {
      return fmt::format("path {} is not a repository path", j);
    }
    const auto path = *repo_path::RepoPath::from_internal_string(text);
    // Strict less-than also rejects duplicate paths, which keeps each path text stored once.
    if (j > 0 && !(*repo_path::RepoPath::from_internal_string(last) < path)) return "path table is not sorted";
    last = text;
  }
  return std::nullopt;
}

}  // namespace

std::expected<ReadonlyChangedPathSegmentPtr, ReadonlyIndexLoadError> ReadonlyChangedPathIndexSegment::load_from(
    MappedBytes bytes, std::string name) {
  const std::string_view view = bytes.view();
  // The version is read before the full header is required, so a short file of another version
  // fails on its version rather than on its length.
  if (view.size() < 4) return std::unexpected(ReadonlyIndexLoadError::other(kChangedPathKind, name, IoError::unexpected_eof()));
  const uint32_t version = read_u32(view, 0);
  if (version != kChangedPathSegmentVersion) {
    return std::unexpected(
        ReadonlyIndexLoadError::unexpected_version(kChangedPathKind, version, kChangedPathSegmentVersion));
  }
  if (view.size() < 20) return std::unexpected(ReadonlyIndexLoadError::other(kChangedPathKind, name, IoError::unexpected_eof()));
  const uint32_t f = read_u32(view, 4);
  const uint32_t g = read_u32(view, 8);
  const uint32_t h = read_u32(view, 12);
  const uint32_t n = read_u32(view, 16);
  // Computed in 64 bits so that large counts cannot wrap. For example, f=2, g=3, h=2 and n=5 need
  // 12+12+12+5 = 41 bytes after the 20-byte header.
  const uint64_t expected = 4 * (uint64_t{f} + 1) + 4 * uint64_t{g} + 4 * (uint64_t{h} + 1) + n;
  if (view.size() - 20 != expected) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kChangedPathKind, name, "unexpected data length"));
  }
  // The constructor is private, so make_shared cannot be used here.
  std::shared_ptr<ReadonlyChangedPathIndexSegment> s(new ReadonlyChangedPathIndexSegment());
  s->f_ = f;
  s->g_ = g;
  s->h_ = h;
  // Offsets are relative to data_. The commit table starts at 0, followed by g row words, then h+1
  // offsets, then the text.
  s->changed_path_table_ = 4 * (size_t{f} + 1);
  s->path_offsets_ = s->changed_path_table_ + 4 * size_t{g};
  s->path_text_ = s->path_offsets_ + 4 * (size_t{h} + 1);
  s->name_ = std::move(name);
  s->bytes_ = std::move(bytes);
  // data_ is taken from bytes_ after the move, so it views the buffer the segment owns.
  s->data_ = s->bytes_.view().substr(20);
  if (auto damage = check_words(s->data_, f, g, h, n, s->changed_path_table_, s->path_offsets_, s->path_text_)) {
    return std::unexpected(ReadonlyIndexLoadError::invalid_data(kChangedPathKind, s->name_, std::move(*damage)));
  }
  return s;
}

repo_path::RepoPath ReadonlyChangedPathIndexSegment::path(uint32_t row) const {
  // A row outside the path table is an invariant failure, not an error result.
  if (!(row < h_)) invariant_failed("path row outside the segment");
  const uint32_t start = word(path_offsets_ + 4 * size_t{row});
  const uint32_t end = word(path_offsets_ + 4 * size_t{row} + 4);
  return *repo_path::RepoPath::from_internal_string(data_.substr(path_text_ + start, end - start));
}

std::vector<repo_path::RepoPath> ReadonlyChangedPathIndexSegment::changed_paths(uint32_t i) const {
  if (!(i < f_)) invariant_failed("commit outside the changed-path segment");
  const uint32_t start = word(4 * size_t{i});
  const uint32_t end = word(4 * size_t{i} + 4);
  std::vector<repo_path::RepoPath> out;
  // The commit table never decreases, so end - start is the commit's path count.
  out.reserve(end - start);
  for (uint32_t k = start; k < end; ++k) out.push_back(path(word(changed_path_table_ + 4 * size_t{k})));
  return out;
}

std::expected<CompositeChangedPathIndex, ReadonlyIndexLoadError> CompositeChangedPathIndex::load(
    const std::filesystem::path& dir, GlobalCommitPosition start, const std::vector<std::string>& names) {
  CompositeChangedPathIndex out;
  out.start_commit_pos = start;
  for (const std::string& name : names) {
    auto bytes = MappedBytes::map_file(dir / name);
    if (!bytes) {
      return std::unexpected(ReadonlyIndexLoadError::other(kChangedPathKind, name, IoError::from_code(bytes.error())));
    }
    auto segment = ReadonlyChangedPathIndexSegment::load_from(std::move(*bytes), name);
    if (!segment) return std::unexpected(std::move(segment.error()));
    // Checked in 64 bits before adding, so a stack whose positions would reach UINT32_MAX is
    // rejected as invalid data.
    if (uint64_t{out.num_commits} + (*segment)->num_commits() + start.value >= UINT32_MAX) {
      return std::unexpected(ReadonlyIndexLoadError::invalid_data(kChangedPathKind, name, "too many commits"));
    }
    out.num_commits += (*segment)->num_commits();
    out.readonly_segments.push_back(std::move(*segment));
  }
  return out;
}

std::optional<std::vector<repo_path::RepoPathBuf>> CompositeChangedPathIndex::changed_paths(
    GlobalCommitPosition pos) const {
  // Without a start, no commit is covered. Positions below the start are not covered either.
  if (!start_commit_pos || pos < *start_commit_pos) return std::nullopt;
  // The position becomes a row relative to the start and is then consumed segment by segment,
  // oldest first. For example, start 10 with segments of 4 and 3 commits sends pos 16 to r=6,
  // which is row 2 of the second segment.
  uint32_t r = pos.value - start_commit_pos->value;
  for (const auto& segment : readonly_segments) {
    if (r < segment->num_commits()) {
      std::vector<repo_path::RepoPathBuf> out;
      for (repo_path::RepoPath p : segment->changed_paths(r)) out.push_back(p.to_owned());
      return out;
    }
    r -= segment->num_commits();
  }
  // Rows past the readonly segments fall into the in-memory segment. Rows beyond that have nothing
  // recorded.
  if (mutable_segment && r < mutable_segment->entries.size()) return mutable_segment->entries[r];
  return std::nullopt;
}

void CompositeChangedPathIndex::add_changed_paths(std::vector<repo_path::RepoPathBuf> paths) {
  // Appending requires an in-memory segment. num_commits grows with each entry, and up_to_date
  // compares it with the index size.
  if (!mutable_segment) invariant_failed("should have mutable");
  mutable_segment->entries.push_back(std::move(paths));
  ++num_commits;
}

}  // namespace vz_lib::default_index
