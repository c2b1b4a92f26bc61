/*
 * Converts recorded file states between their stored entries and FileState values and keeps them
 * as a path-sorted list. from_proto validates and sorts the entries once, which lets stored_path
 * dereference paths and exact_position binary-search them afterwards; FileStates views borrow the
 * map's storage and decode one entry at a time. merge_in rebuilds the list by merging a sorted
 * batch of changes and deletions into it, and mtime_from_timespec turns file times into the
 * milliseconds the states compare.
 */
#include "working_copy/file_states.h"

#include <algorithm>
#include <limits>

namespace vz_lib::local_working_copy {

namespace {

// Dereferences without checking; valid only for entries that passed from_proto's path check.
RepoPath stored_path(const pb::FileStateEntry& entry) { return *RepoPath::from_internal_string(entry.path()); }

bool path_less(const pb::FileStateEntry& a, const pb::FileStateEntry& b) { return stored_path(a) < stored_path(b); }

}  // namespace

FileType file_type_from_code(int32_t code) {
  switch (code) {
    case 1:
      return FileType::symlink();
    case 2:
      return FileType::normal(true);
    case 4:
      return FileType::git_submodule();
    default:
      return FileType::normal(false);
  }
}

// The executable flag is dropped for symlinks and submodules. An unknown stored code reads as
// normal(false) and is written back as 0, so code 3 becomes 0 after one round trip.
int32_t file_type_code(FileType type) {
  switch (type.kind) {
    case FileKind::kSymlink:
      return 1;
    case FileKind::kGitSubmodule:
      return 4;
    case FileKind::kNormal:
      break;
  }
  return type.executable ? 2 : 0;
}

pb::FileState file_state_to_proto(const FileState& state) {
  pb::FileState proto;
  proto.set_mtime_millis_since_epoch(state.mtime.value);
  proto.set_size(state.size);
  proto.set_file_type(file_type_code(state.file_type));
  // mutable_ makes the message present even for a length of 0, so present conflict data of length
  // 0 reads back as present.
  if (state.materialized_conflict_data) {
    proto.mutable_materialized_conflict_data()->set_conflict_marker_len(
        state.materialized_conflict_data->conflict_marker_len);
  }
  return proto;
}

std::pair<RepoPath, FileState> file_state_entry_from_proto(const pb::FileStateEntry& entry) {
  const pb::FileState& proto = entry.state();
  FileState state{file_type_from_code(proto.file_type()), MillisSinceEpoch{proto.mtime_millis_since_epoch()},
                  proto.size(), std::nullopt};
  if (proto.has_materialized_conflict_data()) {
    state.materialized_conflict_data = MaterializedConflictData{proto.materialized_conflict_data().conflict_marker_len()};
  }
  return {stored_path(entry), state};
}

std::optional<MillisSinceEpoch> mtime_from_timespec(const struct timespec& time) {
  // 128-bit arithmetic keeps tv_sec * 1000 from overflowing before the range check.
  constexpr __int128 kNanosPerMilli = 1'000'000;
  constexpr __int128 kNanosPerSecond = 1'000'000'000;
  __int128 millis;
  // Negative times are truncated on their distance, so they round toward the epoch: tv_sec -1 with
  // tv_nsec 200000500 lies 799999500 ns before it and gives -799, where tv_sec * 1000 + tv_nsec /
  // 1000000 would give -800.
  if (time.tv_sec >= 0) {
    millis = static_cast<__int128>(time.tv_sec) * 1000 + time.tv_nsec / kNanosPerMilli;
  } else {
    // Whole milliseconds of distance to the epoch, negated.
    __int128 distance = -static_cast<__int128>(time.tv_sec) * kNanosPerSecond - time.tv_nsec;
    millis = -(distance / kNanosPerMilli);
  }
  // tv_sec at its 64-bit maximum, times 1000, exceeds int64 and gives none.
  if (millis > std::numeric_limits<int64_t>::max() || millis < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return MillisSinceEpoch{static_cast<int64_t>(millis)};
}

std::optional<MillisSinceEpoch> mtime_from_metadata(const struct stat& metadata) {
  return mtime_from_timespec(metadata.st_mtim);
}

std::optional<size_t> FileStates::exact_position(RepoPath path) const {
  // Requires entries in path order, as from_proto and merge_in leave them.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const pb::FileStateEntry* entry, RepoPath sought) { return stored_path(*entry) < sought; });
  if (it == entries_.end() || stored_path(**it) != path) return std::nullopt;
  return static_cast<size_t>(it - entries_.begin());
}

std::optional<FileState> FileStates::get(RepoPath path) const {
  auto position = exact_position(path);
  if (!position) return std::nullopt;
  // Only the found entry is decoded.
  return at(*position).second;
}

std::expected<FileStatesMap, std::string> FileStatesMap::from_proto(StoredEntries entries, bool is_sorted) {
  // Every path is checked before sorting, because the sort's comparator dereferences paths through
  // stored_path.
  for (const auto& entry : entries) {
    if (!RepoPath::from_internal_string(entry.path())) return std::unexpected("invalid file state path " + entry.path());
    if (!entry.has_state()) return std::unexpected("file state entry without state: " + entry.path());
  }
  // Sorting through pointer_begin reorders element pointers, not the entries themselves.
  if (!is_sorted && entries.size() >= 2) std::sort(entries.pointer_begin(), entries.pointer_end(),
                                                   [](const auto* a, const auto* b) { return path_less(*a, *b); });
  // Runs even when is_sorted is claimed: strict order rejects duplicates ([a, a] fails at the
  // second a), and claimed-sorted input out of order is rejected, not sorted.
  for (int i = 1; i < entries.size(); ++i) {
    if (!path_less(entries[i - 1], entries[i])) {
      return std::unexpected("file states out of order or repeated at " + entries[i].path());
    }
  }
  return FileStatesMap(std::move(entries));
}

FileStates FileStatesMap::all() const {
  // The view points into entries_' pointer array, so it must not outlive a later merge_in, which
  // replaces that storage.
  return FileStates(std::span<const pb::FileStateEntry* const>(entries_.data(), static_cast<size_t>(entries_.size())));
}

void FileStatesMap::merge_in(std::vector<std::pair<RepoPathBuf, FileState>> changed,
                             const std::set<RepoPathBuf>& deleted) {
  if (changed.empty() && deleted.empty()) return;
  StoredEntries merged;
  // Reserved for old plus changed entries; deletions only make the result smaller.
  merged.Reserve(entries_.size() + static_cast<int>(changed.size()));
  auto add_changed = [&](const std::pair<RepoPathBuf, FileState>& change) {
    pb::FileStateEntry* entry = merged.Add();
    entry->set_path(std::string(change.first.as_internal_file_string()));
    *entry->mutable_state() = file_state_to_proto(change.second);
  };
  // deleted is consulted only for paths absent from changed, so a path in both keeps its new
  // state.
  auto keep_old = [&](pb::FileStateEntry& entry) {
    if (deleted.contains(stored_path(entry).to_owned())) return;
    merged.Add(std::move(entry));
  };
  // Two-pointer merge: changed paths sorting before the current stored path are inserted, an equal
  // one replaces it. Stored [a, c], changed [b, c'] and deleted {a} give [b, c'].
  size_t next = 0;
  for (auto& entry : entries_) {
    RepoPath path = stored_path(entry);
    while (next < changed.size() && changed[next].first.as_ref() < path) add_changed(changed[next++]);
    if (next < changed.size() && changed[next].first.as_ref() == path) {
      add_changed(changed[next++]);
    } else {
      keep_old(entry);
    }
  }
  // Changed paths after the last stored one are appended.
  for (; next < changed.size(); ++next) add_changed(changed[next]);
  entries_ = std::move(merged);
}

}  // namespace vz_lib::local_working_copy
