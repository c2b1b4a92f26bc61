/*
 * Turns one present disk entry into its new tree value and recorded state during a snapshot.
 * process_present_file asks get_updated_tree_value, which skips files whose recorded state still
 * matches and otherwise writes symlink targets or file contents to the store through the write_*
 * methods; results leave on the snapshotter's queues. A conflicted file is parsed back from its
 * markers, and the conflict keeps its shape unless the markers resolve it.
 * file_state_from_metadata builds the state compared against the recorded one, and FirstErrorSlot
 * keeps the first error any job raises.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/fd_reader.h"
#include "util/invariant.h"
#include "util/last_error.h"
#include "util/text_util.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/error_value.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_value_merge.h"
#include "working_copy/exec_bit.h"
#include "working_copy/file_snapshotter.h"

namespace vz_lib::local_working_copy {

namespace {

using backend::MergedTreeValue;
using backend::TreeValue;

constexpr uint32_t kDefaultMarkerLen = 7;

// Opens a file that was a regular file at its status query; a link or FIFO
// put there since is neither followed nor waited on.
std::expected<file_util::File, std::error_code> open_no_follow(const std::filesystem::path& path) {
  int fd;
  // Only EINTR is retried; any other failure is returned as the last error.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return file_util::File(fd);
}

MergedTreeValue resolved(TreeValue value) { return MergedTreeValue::resolved(std::optional<TreeValue>(std::move(value))); }

// A file counts as unchanged, and is not read, only when type, mtime and size all match the
// recorded state and its mtime is strictly before own_mtime; a file whose mtime is not before
// own_mtime is re-read even when all three match.
bool clean(const std::optional<FileState>& old, const FileState& now, MillisSinceEpoch own_mtime) {
  return old && old->file_type == now.file_type && old->mtime == now.mtime && old->size == now.size &&
         now.mtime < own_mtime;
}

}  // namespace

std::unexpected<SnapshotError> snapshot_failure(std::string message, std::error_code code) {
  return std::unexpected(SnapshotError::other(std::move(message), backend::system_error(code)));
}

// Only the first offer is kept and later ones are dropped; set_ is raised after error_ is stored,
// its release store pairing with the acquire load in is_set().
void FirstErrorSlot::offer(SnapshotError error) {
  std::lock_guard guard(mutex_);
  if (error_) return;
  error_ = std::move(error);
  set_.store(true, std::memory_order_release);
}

// Empties the slot, so a second take() returns none.
std::optional<SnapshotError> FirstErrorSlot::take() {
  std::lock_guard guard(mutex_);
  return std::exchange(error_, std::nullopt);
}

std::expected<void, SnapshotError> FileSnapshotter::process_present_file(RepoPathBuf path,
                                                                         const std::filesystem::path& disk_path,
                                                                         const std::optional<FileState>& old,
                                                                         FileState new_state) {
  auto update = get_updated_tree_value(path, disk_path, old, new_state);
  if (!update) return std::unexpected(std::move(update.error()));
  // For a regular file whose tree value is unchanged (none) or still a conflict, the recorded
  // marker length is carried over so the next snapshot parses the markers with the same length;
  // once the file resolves, new_state keeps its own conflict data.
  if (new_state.file_type.kind == FileKind::kNormal && !(*update && (*update)->is_resolved())) {
    new_state.materialized_conflict_data = old ? old->materialized_conflict_data : std::nullopt;
  }
  // Compared after the carry-over, so a file whose only difference would be the dropped conflict
  // data sends no state.
  const bool state_changed = !old || *old != new_state;
  // path is copied here and moved only on the next line, so this send must come first.
  if (*update) tree_entries.send({path, std::move(**update)});
  if (state_changed) file_states.send({std::move(path), std::move(new_state)});
  return {};
}

std::expected<std::optional<MergedTreeValue>, SnapshotError> FileSnapshotter::get_updated_tree_value(
    RepoPath path, const std::filesystem::path& disk_path, const std::optional<FileState>& old,
    const FileState& new_state) const {
  // A clean file is neither read nor compared with the tree.
  if (clean(old, new_state, tree_state.own_mtime())) return std::nullopt;
  auto current = current_tree.path_value(path);
  if (!current) return std::unexpected(SnapshotError::from_backend(std::move(current.error())));
  MergedTreeValue new_value = MergedTreeValue::resolved(std::nullopt);
  switch (new_state.file_type.kind) {
    case FileKind::kGitSubmodule:
      invariant_failed("git submodule cannot be written to store");
    case FileKind::kSymlink: {
      auto id = write_symlink_to_store(path, disk_path);
      if (!id) return std::unexpected(std::move(id.error()));
      new_value = resolved(TreeValue::symlink(std::move(*id)));
      break;
    }
    case FileKind::kNormal: {
      auto value = write_path_to_store(path, disk_path, *current, new_state.file_type.executable,
                                       old ? old->materialized_conflict_data : std::nullopt);
      if (!value) return std::unexpected(std::move(value.error()));
      new_value = std::move(*value);
      break;
    }
  }
  // A file touched without changing its bytes writes the same id and lands here: the tree gets no
  // entry, while process_present_file still records the new mtime.
  if (new_value == *current) return std::nullopt;
  return new_value;
}

std::expected<MergedTreeValue, SnapshotError> FileSnapshotter::write_path_to_store(
    RepoPath path, const std::filesystem::path& disk_path, const MergedTreeValue& current, bool executable,
    const std::optional<MaterializedConflictData>& conflict_data) const {
  const bool respect = tree_state.respect_exec_bit();
  // Lazy, so the tree's flag is only computed when the policy ignores the disk; under a conflict,
  // disagreeing flags give false.
  auto exec_bit = [&] { return ExecBit::for_tree_value(executable, respect, [&] { return current; }).value; };
  // A resolved value, present or absent (a new file), is replaced by the whole file; the copy id
  // of an existing file term is kept, otherwise it stays default.
  if (const auto* term = current.as_resolved()) {
    auto id = write_file_to_store(path, disk_path);
    if (!id) return std::unexpected(std::move(id.error()));
    backend::CopyId copy_id;
    if (*term && (*term)->as_file()) copy_id = (*term)->as_file()->copy_id;
    return resolved(TreeValue::file(std::move(*id), exec_bit(), std::move(copy_id)));
  }
  auto file_ids = backend::to_file_merge(current);
  if (!file_ids) return current;  // a conflict with a term that is no file: left as it is

  backend::CopyId copy_id;
  // The copy id is taken only when every side agrees on a present id; otherwise it stays default.
  if (auto copy_ids = backend::to_copy_id_merge(current)) {
    if (const auto* trivial = copy_ids->resolve_trivial(merge::SameChange::kAccept); trivial && *trivial) {
      copy_id = **trivial;
    }
  }
  auto file = open_no_follow(disk_path);
  if (!file) return snapshot_failure("Failed to open file " + disk_path.string(), file.error());
  auto converted = eol.convert_eol_for_snapshot(std::make_unique<FdReader>(std::move(*file)));
  if (!converted) return snapshot_failure("Failed to convert the EOL", converted.error());
  auto contents = file_util::read_all(**converted);
  if (!contents) return snapshot_failure("Failed to read the EOL converted contents", contents.error());
  // Markers are parsed with the length recorded for the file, falling back to kDefaultMarkerLen
  // when none was recorded.
  const size_t marker_len = conflict_data ? conflict_data->conflict_marker_len : kDefaultMarkerLen;
  auto new_ids = conflicts::update_from_content(*file_ids, current_tree.store(), path, *contents, marker_len);
  if (!new_ids) return std::unexpected(SnapshotError::from_backend(std::move(new_ids.error())));
  // The markers are gone: the content becomes one resolved file, with the bit chosen by the
  // policy.
  if (const auto* single = new_ids->as_resolved()) {
    if (!*single) invariant_failed("a conflict parsed back into a resolved file has an id");
    return resolved(TreeValue::file(**single, exec_bit(), std::move(copy_id)));
  }
  // Returning current itself lets get_updated_tree_value see equality and report no change.
  if (*new_ids == *file_ids) return current;
  return backend::with_new_file_ids(current, *new_ids);
}

std::expected<backend::FileId, SnapshotError> FileSnapshotter::write_file_to_store(
    RepoPath path, const std::filesystem::path& disk_path) const {
  auto file = open_no_follow(disk_path);
  if (!file) return snapshot_failure("Failed to open file " + disk_path.string(), file.error());
  auto converted = eol.convert_eol_for_snapshot(std::make_unique<FdReader>(std::move(*file)));
  if (!converted) return snapshot_failure("Failed to convert the EOL", converted.error());
  // Unlike the conflict path, the converted stream goes to the store without being read into
  // memory first.
  auto id = current_tree.store().write_file(path, **converted);
  if (!id) return std::unexpected(SnapshotError::from_backend(std::move(id.error())));
  return std::move(*id);
}

std::expected<backend::SymlinkId, SnapshotError> FileSnapshotter::write_symlink_to_store(
    RepoPath path, const std::filesystem::path& disk_path) const {
  // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
  // cut: the buffer doubles and the call repeats. A 300-byte target returns 256 first, then 300
  // from a 512-byte buffer, which is trimmed to 300.
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(disk_path.c_str(), target.data(), target.size());
    if (n < 0) return snapshot_failure("Failed to read symlink " + disk_path.string(), last_error());
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  // Targets that are not valid UTF-8 are rejected instead of stored.
  if (!is_valid_utf8(target)) return std::unexpected(SnapshotError::symlink_target_not_utf8(disk_path));
  auto id = current_tree.store().write_symlink(path, target);
  if (!id) return std::unexpected(SnapshotError::from_backend(std::move(id.error())));
  return std::move(*id);
}

std::expected<std::optional<FileState>, MtimeOutOfRange> file_state_from_metadata(const struct stat& status) {
  FileType type;
  if (S_ISREG(status.st_mode)) {
    // Any of the owner, group or other execute bits counts: mode 0644 is not executable, 0744 is.
    type = FileType::normal((status.st_mode & 0111) != 0);
  } else if (S_ISLNK(status.st_mode)) {
    type = FileType::symlink();
  } else {
    // Directories, sockets, devices and other kinds give none, not an error.
    return std::nullopt;
  }
  auto mtime = mtime_from_metadata(status);
  if (!mtime) return std::unexpected(MtimeOutOfRange{});
  // Conflict data starts empty; process_present_file carries the recorded one over when it
  // applies.
  return FileState{type, *mtime, static_cast<uint64_t>(status.st_size), std::nullopt};
}

}  // namespace vz_lib::local_working_copy
