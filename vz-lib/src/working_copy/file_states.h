// The recorded state of each tracked path of a local working copy, kept in
// the stored form of the tree-state record and sorted in repository-path
// order, converted one entry at a time on access.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "protos/local_working_copy.pb.h"
#include "vz_lib/backend.h"
#include "vz_lib/error.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::local_working_copy {

namespace pb = protos::local_working_copy;
using backend::MillisSinceEpoch;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;

enum class FileKind : uint8_t { kNormal, kSymlink, kGitSubmodule };

// What is on disk at a path; `executable` only means something for kNormal.
struct FileType {
  FileKind kind = FileKind::kNormal;
  bool executable = false;

  static FileType normal(bool executable) { return {FileKind::kNormal, executable}; }
  static FileType symlink() { return {FileKind::kSymlink, false}; }
  static FileType git_submodule() { return {FileKind::kGitSubmodule, false}; }
  friend bool operator==(const FileType&, const FileType&) = default;
};

struct MaterializedConflictData {
  uint32_t conflict_marker_len = 0;
  friend bool operator==(const MaterializedConflictData&, const MaterializedConflictData&) = default;
};

struct FileState {
  FileType file_type;
  MillisSinceEpoch mtime;
  uint64_t size = 0;
  std::optional<MaterializedConflictData> materialized_conflict_data;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// The stored file-type code: 0 normal, 1 symlink, 2 executable, 4 git
// submodule; every other code reads as a normal, non-executable file.
FileType file_type_from_code(int32_t code);
int32_t file_type_code(FileType type);

pb::FileState file_state_to_proto(const FileState& state);
// The entry as (path, state). The entry must have been checked by
// FileStatesMap::from_proto (valid path, `state` present).
std::pair<RepoPath, FileState> file_state_entry_from_proto(const pb::FileStateEntry& entry);

// A modification time that milliseconds since the epoch cannot express.
struct MtimeOutOfRange {
  std::string message() const { return "Out-of-range file modification time"; }
  ErrorPtr source() const { return nullptr; }
};

// The modification time in milliseconds since the epoch, the sub-millisecond
// part dropped towards the epoch (1.5 s before it is -1500, half a
// millisecond before it 0); none when it does not fit in 64 bits.
std::optional<MillisSinceEpoch> mtime_from_timespec(const struct timespec& time);
std::optional<MillisSinceEpoch> mtime_from_metadata(const struct stat& metadata);

using StoredEntries = google::protobuf::RepeatedPtrField<pb::FileStateEntry>;

// A borrowed, sorted run of stored entries.
class FileStates {
 public:
  explicit FileStates(std::span<const pb::FileStateEntry* const> entries) : entries_(entries) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::pair<RepoPath, FileState> at(size_t index) const { return file_state_entry_from_proto(*entries_[index]); }
  // The stored path text of an entry, without converting the entry.
  std::string_view path_text(size_t index) const { return entries_[index]->path(); }
  FileStates subrange(size_t offset, size_t count) const { return FileStates(entries_.subspan(offset, count)); }
  // The index of the entry with exactly `path` (binary search), or none.
  std::optional<size_t> exact_position(RepoPath path) const;
  std::optional<FileState> get(RepoPath path) const;

 private:
  std::span<const pb::FileStateEntry* const> entries_;
};

class FileStatesMap {
 public:
  FileStatesMap() = default;

  // The stored entries; unsorted ones are sorted first. Fails with the
  // decoder's text when an entry has an invalid path or no `state`, or when
  // (once sorted) a path comes twice or out of order.
  static std::expected<FileStatesMap, std::string> from_proto(StoredEntries entries, bool is_sorted);

  FileStates all() const;
  const StoredEntries& stored() const { return entries_; }
  void clear() { entries_.Clear(); }

  // Merges `changed` (sorted in repository-path order, no path twice) into
  // the map: a changed path replaces or adds its entry; a path only in the
  // map is dropped when it is among `deleted`. Nothing happens when both are
  // empty.
  void merge_in(std::vector<std::pair<RepoPathBuf, FileState>> changed, const std::set<RepoPathBuf>& deleted);

 private:
  explicit FileStatesMap(StoredEntries entries) : entries_(std::move(entries)) {}

  StoredEntries entries_;
};

}  // namespace vz_lib::local_working_copy
