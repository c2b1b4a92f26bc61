// The changed-path index: for a contiguous run of indexed commits, the
// repository paths each one changes relative to its parents, kept as a stack
// of immutable segment files (format 0) with an optional in-memory segment.
//
// A file holds (u32 words little-endian): version 0, commit count f,
// changed-path count g, path count h, path text length n; the commit table
// (f + 1 running totals of paths per commit), the changed-path table (g path
// rows), the path offset table (h + 1 running byte offsets) and the path
// texts, each distinct path once, in repository-path order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "default_index/entry.h"
#include "default_index/mapped_bytes.h"
#include "vz_lib/default_index.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::default_index {

inline constexpr uint32_t kChangedPathSegmentVersion = 0;
inline constexpr std::string_view kChangedPathKind = "changed-path";

class ReadonlyChangedPathIndexSegment {
 public:
  // Parses one file's bytes (`name` is its hex id). Every table word, offset
  // and path text is checked; damage is invalid data.
  static std::expected<std::shared_ptr<const ReadonlyChangedPathIndexSegment>, ReadonlyIndexLoadError> load_from(
      MappedBytes bytes, std::string name);

  const std::string& name() const { return name_; }
  uint32_t num_commits() const { return f_; }
  uint32_t num_paths() const { return h_; }
  repo_path::RepoPath path(uint32_t row) const;
  // The paths of the segment's i-th commit, in stored order.
  std::vector<repo_path::RepoPath> changed_paths(uint32_t i) const;

 private:
  ReadonlyChangedPathIndexSegment() = default;
  uint32_t word(size_t at) const { return read_u32(data_, at); }

  std::string name_;
  MappedBytes bytes_;
  std::string_view data_;
  size_t changed_path_table_ = 0;
  size_t path_offsets_ = 0;
  size_t path_text_ = 0;
  uint32_t f_ = 0;
  uint32_t g_ = 0;
  uint32_t h_ = 0;
};

using ReadonlyChangedPathSegmentPtr = std::shared_ptr<const ReadonlyChangedPathIndexSegment>;

// The segment being built: one list of paths per covered commit.
struct MutableChangedPathIndexSegment {
  std::vector<std::vector<repo_path::RepoPathBuf>> entries;
};

// The changed-path index of one index: none at all without a start.
struct CompositeChangedPathIndex {
  std::optional<GlobalCommitPosition> start_commit_pos;
  std::vector<ReadonlyChangedPathSegmentPtr> readonly_segments;  // oldest first
  std::optional<MutableChangedPathIndexSegment> mutable_segment;
  uint32_t num_commits = 0;

  // Loads the segments an op link names from `dir`, in order.
  static std::expected<CompositeChangedPathIndex, ReadonlyIndexLoadError> load(
      const std::filesystem::path& dir, GlobalCommitPosition start, const std::vector<std::string>& names);

  // The paths of a covered position (owned copies), or none.
  std::optional<std::vector<repo_path::RepoPathBuf>> changed_paths(GlobalCommitPosition pos) const;
  // Appends the paths of the next covered commit.
  void add_changed_paths(std::vector<repo_path::RepoPathBuf> paths);
  // Has a start and an in-memory segment.
  bool enabled() const { return start_commit_pos && mutable_segment; }
  // Covers every commit below `num_index_commits`.
  bool up_to_date(uint32_t num_index_commits) const {
    return start_commit_pos && uint64_t{start_commit_pos->value} + num_commits == num_index_commits;
  }
};

}  // namespace vz_lib::default_index
