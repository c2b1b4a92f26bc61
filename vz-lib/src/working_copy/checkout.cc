/*
 * Brings the working copy's files from one merged tree to another. For each path in the diff
 * between the trees, it prepares the parent directories, removes what the old tree put there, and
 * writes the new file, symlink, conflict text or submodule directory. Each written file's state is
 * collected. When both trees have the same number of sides but different labels, conflicted paths
 * missing from the diff are rewritten as well, so that their markers carry the new labels. At the
 * end, the collected states and deleted paths are merged into the record, and the counters are
 * returned.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "eol/target_eol_strategy.h"
#include "files/memory_reader.h"
#include "util/invariant.h"
#include "util/last_error.h"
#include "vz_lib/conflict_markers.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/error_value.h"
#include "vz_lib/matchers.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_value_merge.h"
#include "working_copy/exec_bit.h"
#include "working_copy/path_safety.h"
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {

namespace {

using backend::MergedTreeValue;
using conflicts::MaterializedTreeValue;
using repo_path::RepoPathComponent;

std::unexpected<CheckoutError> stat_error(std::error_code code, const std::filesystem::path& path) {
  return checkout_failure("Failed to stat file " + path.string(), code);
}

std::unexpected<CheckoutError> mtime_error(const std::filesystem::path& path) {
  return std::unexpected(
      CheckoutError::other("Failed to process file metadata " + path.string(), to_error_ptr(MtimeOutOfRange{})));
}

// Null for a conflict and for a resolved absent value. Otherwise points at the single resolved
// value.
const backend::TreeValue* resolved_value(const MergedTreeValue& value) {
  const auto* term = value.as_resolved();
  return term && *term ? &**term : nullptr;
}

// True only when the path resolved to nothing. A conflict never counts as absent.
bool is_resolved_absent(const MergedTreeValue& value) {
  const auto* term = value.as_resolved();
  return term && !*term;
}

bool is_resolved_submodule(const MergedTreeValue& value) {
  const auto* term = resolved_value(value);
  return term && term->kind() == backend::TreeValue::Kind::kGitSubmodule;
}

// Stands in for a skipped path's state: a normal non-executable file with zero mtime and size.
FileState placeholder() { return FileState{FileType::normal(false), MillisSinceEpoch{}, 0, std::nullopt}; }

// Mode bits as given, the executable bit applied, the state of what was
// written read from the open file.
std::expected<FileState, CheckoutError> finish_written_file(int fd, const std::filesystem::path& path,
                                                           bool executable, uint64_t size) {
  // The mode is set explicitly, so the umask applied by open's 0666 does not decide it. The call
  // is retried on EINTR.
  int rc;
  do {
    rc = ::fchmod(fd, executable ? 0755 : 0644);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return stat_error(last_error(), path);
  struct stat status;
  // The state comes from the open descriptor, so it describes the file just written.
  if (::fstat(fd, &status) != 0) return stat_error(last_error(), path);
  auto mtime = mtime_from_metadata(status);
  if (!mtime) return mtime_error(path);
  // The size is the byte count the caller wrote, not st_size.
  return FileState{FileType::normal(executable), *mtime, size, std::nullopt};
}

std::expected<file_util::File, CheckoutError> create_exclusive(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes the call fail when anything, even a symlink, already exists at the path, so no
    // existing file is written through.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return checkout_failure("Failed to open file " + path.string() + " for writing", last_error());
  return file_util::File(fd);
}

// One checkout run: the counters and the states collected path by path.
class Checkout {
 public:
  // recorded_ keeps the states from construction, so executable bits are read from the old record
  // while changed_states grows.
  Checkout(TreeState& state, const NoticeSink& notices)
      : state_(state), recorded_(state.file_states()), notices_(notices) {}

  CheckoutStats stats;
  std::vector<std::pair<RepoPathBuf, FileState>> changed_states;
  std::set<RepoPathBuf> deleted_paths;

  std::expected<void, CheckoutError> apply_diff_entry(const RepoPathBuf& path, const MergedTreeValue& before,
                                                      MaterializedTreeValue after);

 private:
  // Returned when a parent component exists but is not a directory, so the path is skipped.
  struct Skip {};
  std::expected<std::variant<std::filesystem::path, Skip>, CheckoutError> prepare_parent_dirs(RepoPath path);
  void remove_empty_parents(const std::filesystem::path& disk_path) const;
  void skip(const RepoPathBuf& path) {
    changed_states.emplace_back(path, placeholder());
    ++stats.files_skipped;
  }
  bool recorded_executable(bool in_repo, RepoPath path) const {
    // The repo's bit, the respect_exec_bit setting and the recorded state are handed to ExecBit.
    // The recorded state is passed as a callback.
    return ExecBit::new_from_repo(in_repo, state_.respect_exec_bit(), [&] { return recorded_.get(path); }).value;
  }
  void notice_submodule_ignored(RepoPath path) const {
    if (notices_) notices_(fmt::format(kSubmoduleIgnoredNotice, path.debug_string()));
  }

  TreeState& state_;
  const FileStates recorded_;  // the states before this checkout
  const NoticeSink& notices_;
  // The parent directory last prepared. Paths that share its leading components skip mkdir for
  // those components.
  RepoPathBuf prepared_parent_;
};

std::expected<std::variant<std::filesystem::path, Checkout::Skip>, CheckoutError> Checkout::prepare_parent_dirs(
    RepoPath path) {
  std::vector<RepoPathComponent> components;
  for (const RepoPathComponent c : path.components()) components.push_back(c);
  std::vector<RepoPathComponent> prepared;
  for (const RepoPathComponent c : prepared_parent_.components()) prepared.push_back(c);
  // Counts leading components shared with the prepared parent. For example, prepared a/b and path
  // a/b/c give 2, so only c remains and no directory is made.
  size_t shared = 0;
  while (shared < components.size() && shared < prepared.size() &&
         components[shared].as_internal_str() == prepared[shared].as_internal_str()) {
    ++shared;
  }
  const std::filesystem::path& root = state_.working_copy_path();
  auto invalid = [&](const std::string& component) {
    return std::unexpected(CheckoutError::invalid_repo_path(std::string(path.as_internal_file_string()), component));
  };
  // Every component matches the prepared parent, so the path is converted without touching the
  // disk.
  if (shared == components.size()) {
    auto disk = path.to_fs_path(root);
    if (!disk) return invalid(disk.error().component);
    return std::move(*disk);
  }
  std::filesystem::path dir = root;
  // These shared components already exist; they are only joined.
  for (size_t i = 0; i < shared; ++i) {
    auto name = components[i].to_fs_name();
    if (!name) return invalid(name.error().component);
    dir /= *name;
  }
  // Every component but the last gets mkdir, with mode 0777 less the umask.
  for (size_t i = shared; i + 1 < components.size(); ++i) {
    auto name = components[i].to_fs_name();
    if (!name) return invalid(name.error().component);
    dir /= *name;
    const bool created = ::mkdir(dir.c_str(), 0777) == 0;
    bool is_dir = true;
    if (!created) {
      const std::error_code creation = last_error();
      struct stat status;
      // lstat does not follow symlinks, so a symlink to a directory counts as not a directory and
      // the path is skipped.
      if (::lstat(dir.c_str(), &status) != 0) {
        std::filesystem::path whole = root;
        for (const auto& c : components) whole /= std::string(c.as_internal_str());
        return checkout_failure("Failed to create parent directories for " + whole.string(), creation);
      }
      is_dir = S_ISDIR(status.st_mode);
    }
    // Runs for each component, whether just created or already there. A directory made in this
    // call is removed again on rejection.
    if (auto checked = reject_reserved_existing_path(dir); !checked) {
      if (created) (void)::rmdir(dir.c_str());
      return std::unexpected(std::move(checked.error()));
    }
    // The reserved-path check comes first, so a reserved non-directory fails the checkout rather
    // than being skipped.
    if (!is_dir) return Skip{};
  }
  auto last = components.back().to_fs_name();
  if (!last) return invalid(last.error().component);
  auto parent = path.parent();
  if (!parent) invariant_failed("diff path has no parent");
  // Updated only once every component has succeeded. A diff path always has at least one
  // component, so it has a parent.
  prepared_parent_ = parent->to_owned();
  return dir / *last;
}

void Checkout::remove_empty_parents(const std::filesystem::path& disk_path) const {
  // Stops at the working copy root and never removes it. rmdir fails on a non-empty directory,
  // which ends the walk.
  const size_t root_length = state_.working_copy_path().native().size();
  for (std::filesystem::path dir = disk_path.parent_path(); dir.native().size() > root_length;
       dir = dir.parent_path()) {
    if (::rmdir(dir.c_str()) != 0) return;
  }
}

std::expected<void, CheckoutError> Checkout::apply_diff_entry(const RepoPathBuf& path, const MergedTreeValue& before,
                                                              MaterializedTreeValue after) {
  auto& value = after.value;
  const bool after_absent = std::holds_alternative<MaterializedTreeValue::Absent>(value);
  const bool after_submodule = std::holds_alternative<MaterializedTreeValue::GitSubmodule>(value);
  // Counted before any skip, so a skipped path is counted both here and in files_skipped. A
  // conflict that becomes a file counts as updated.
  if (after_absent) {
    ++stats.files_removed;
  } else if (is_resolved_absent(before)) {
    ++stats.files_added;
  } else {
    ++stats.files_updated;
  }
  // A submodule that stays a submodule only gets the notice. Nothing on disk changes and no state
  // is recorded.
  if (is_resolved_submodule(before) && after_submodule) {
    notice_submodule_ignored(path);
    return {};
  }

  auto prepared = prepare_parent_dirs(path);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (std::holds_alternative<Skip>(*prepared)) {
    skip(path);
    return {};
  }
  const std::filesystem::path disk = std::get<std::filesystem::path>(std::move(*prepared));

  bool removed = false;
  // Whatever the old tree put here is removed first, unless the old tree had nothing at the path.
  if (!is_resolved_absent(before)) {
    auto removal = is_resolved_submodule(before) ? remove_old_submodule_dir(disk) : remove_old_file(disk);
    if (!removal) return std::unexpected(std::move(removal.error()));
    removed = *removal;
  }
  if (!removed) {
    // When nothing was removed, something unrecorded may occupy the path. It is skipped unless a
    // new submodule finds a directory already there, or an old submodule is going away.
    auto free = can_create_new_file(disk);
    if (!free) return std::unexpected(std::move(free.error()));
    if (!*free) {
      struct stat status;
      const bool dir_there = ::stat(disk.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      const bool takes_dir = after_submodule && dir_there;
      const bool leaves_submodule = is_resolved_submodule(before) && after_absent;
      if (!takes_dir && !leaves_submodule) {
        skip(path);
        return {};
      }
    }
  }

  // A placeholder error that each writing branch below replaces.
  std::expected<FileState, CheckoutError> written = std::unexpected(CheckoutError{});
  if (after_absent || std::holds_alternative<MaterializedTreeValue::AccessDenied>(value)) {
    // Reset because remove_empty_parents may delete the directories prepared_parent_ names.
    prepared_parent_ = RepoPathBuf::root();
    remove_empty_parents(disk);
    deleted_paths.insert(path);
    return {};
  } else if (auto* file = std::get_if<conflicts::MaterializedFileValue>(&value)) {
    // Only regular files go through EOL conversion.
    written = state_.write_file(disk, std::move(file->reader), recorded_executable(file->executable, path), true);
  } else if (auto* link = std::get_if<MaterializedTreeValue::Symlink>(&value)) {
    written = state_.symlinks_supported()
                  ? state_.write_symlink(disk, link->target)
                  : state_.write_file(disk, std::make_unique<MemoryReader>(link->target), false, false);
  } else if (auto* conflict = std::get_if<conflicts::MaterializedFileConflictValue>(&value)) {
    // The marker length is chosen from the conflict's contents and then recorded in the state,
    // capped at the uint32 maximum.
    const size_t marker_len = conflicts::choose_materialized_conflict_marker_len(conflict->contents);
    const conflicts::ConflictMarkerOptions options{state_.conflict_marker_style(), marker_len,
                                                   state_.tree().store().merge_options()};
    const std::string text =
        conflicts::materialize_merge_result_to_bytes(conflict->contents, conflict->labels, options);
    written = state_.write_conflict(disk, text, recorded_executable(conflict->executable.value_or(false), path));
    if (written) {
      written->materialized_conflict_data = MaterializedConflictData{static_cast<uint32_t>(
          std::min<size_t>(marker_len, std::numeric_limits<uint32_t>::max()))};
    }
  } else if (auto* non_file = std::get_if<MaterializedTreeValue::OtherConflict>(&value)) {
    // A conflict that is not a file conflict is written as its description, non-executable.
    written = state_.write_conflict(disk, backend::describe(non_file->value, non_file->labels), false);
  } else if (after_submodule) {
    notice_submodule_ignored(path);
    // A mkdir failure other than EEXIST only raises a notice. The path is still recorded as a
    // submodule with zero mtime and size.
    if (::mkdir(disk.c_str(), 0777) != 0 && errno != EEXIST && notices_) {
      notices_(fmt::format(kSubmoduleDirectoryNotice, path.debug_string(), last_error().message()));
    }
    written = FileState{FileType::git_submodule(), MillisSinceEpoch{}, 0, std::nullopt};
  } else {
    invariant_failed("unexpected tree entry in diff at " + path.debug_string());
  }
  if (!written) return std::unexpected(std::move(written.error()));
  changed_states.emplace_back(path, std::move(*written));
  return {};
}

// Every conflicted path of `tree` under `matcher`, with its value.
std::expected<std::map<RepoPathBuf, MergedTreeValue>, CheckoutError> conflicted_paths(
    const merged_tree::MergedTree& tree, const matchers::Matcher& matcher) {
  std::map<RepoPathBuf, MergedTreeValue> conflicts;
  // Diffing from an empty tree lists every path of `tree` under the matcher. Only the unresolved
  // ones are kept.
  const merged_tree::MergedTree empty = empty_tree(tree.store_ptr());
  auto stream = tree_diff::stream_without_trees(empty.diff_stream_internal(tree, matcher));
  while (auto entry = stream->next()) {
    if (!entry->values) return std::unexpected(CheckoutError::from_backend(std::move(entry->values.error())));
    if (!entry->values->after.is_resolved()) conflicts.emplace(std::move(entry->path), entry->values->after);
  }
  return conflicts;
}

}  // namespace

std::expected<FileState, CheckoutError> TreeState::write_file(const std::filesystem::path& disk_path,
                                                              std::unique_ptr<file_util::ByteReader> contents,
                                                              bool executable, bool convert_eol) {
  // The file is created before the contents are read, so a taken path fails before any conversion
  // work.
  auto file = create_exclusive(disk_path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (convert_eol) {
    auto converted = eol::TargetEolStrategy(eol_conversion_mode()).convert_eol_for_update(std::move(contents));
    if (!converted) return checkout_failure("Failed to convert the EOL for the content", converted.error());
    contents = std::move(*converted);
  }
  // The size counts the bytes written after conversion.
  auto size = file_util::copy_async_to_sync(std::move(contents), *file);
  if (!size) return checkout_failure("Failed to write the content to the file " + disk_path.string(), size.error());
  return finish_written_file(file->fd(), disk_path, executable, *size);
}

std::expected<FileState, CheckoutError> TreeState::write_conflict(const std::filesystem::path& disk_path,
                                                                  std::string_view text, bool executable) {
  // The whole converted text is built in memory first, so a conversion failure leaves no file
  // behind.
  auto converted = eol::TargetEolStrategy(eol_conversion_mode())
                       .convert_eol_for_update(std::make_unique<MemoryReader>(std::string(text)));
  std::expected<std::string, std::error_code> bytes =
      converted ? file_util::read_all(**converted) : std::unexpected(converted.error());
  if (!bytes) return checkout_failure("Failed to convert the EOL when writing a merge conflict", bytes.error());
  auto file = create_exclusive(disk_path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto done = file->write_all(*bytes); !done) {
    return checkout_failure("Failed to write conflict to file " + disk_path.string(), done.error());
  }
  return finish_written_file(file->fd(), disk_path, executable, bytes->size());
}

std::expected<FileState, CheckoutError> TreeState::write_symlink(const std::filesystem::path& disk_path,
                                                                 const std::string& target) {
  // symlink fails if anything exists at the path; nothing is overwritten.
  if (::symlink(target.c_str(), disk_path.c_str()) != 0) {
    return checkout_failure("Failed to create symlink from " + disk_path.string() + " to " + target, last_error());
  }
  struct stat status;
  if (::lstat(disk_path.c_str(), &status) != 0) return stat_error(last_error(), disk_path);
  auto mtime = mtime_from_metadata(status);
  if (!mtime) return mtime_error(disk_path);
  // For a symlink, lstat's st_size is the length of its target.
  return FileState{FileType::symlink(), *mtime, static_cast<uint64_t>(status.st_size), std::nullopt};
}

std::expected<CheckoutStats, CheckoutError> TreeState::update(const merged_tree::MergedTree& old_tree,
                                                              const merged_tree::MergedTree& new_tree,
                                                              const matchers::Matcher& matcher,
                                                              const NoticeSink& notices) {
  const store::Store& store = new_tree.store();
  std::map<RepoPathBuf, MergedTreeValue> relabelled;
  // Same number of sides but different labels: every conflicted path must be rewritten for its
  // markers, even where the diff shows no change.
  if (old_tree.tree_ids().size() == new_tree.tree_ids().size() && !(old_tree.labels() == new_tree.labels())) {
    auto conflicts = conflicted_paths(new_tree, matcher);
    if (!conflicts) return std::unexpected(std::move(conflicts.error()));
    relabelled = std::move(*conflicts);
  }
  Checkout run(*this, notices);
  tree_diff::DiffStreamForFileSystem stream(old_tree.diff_stream_internal(new_tree, matcher));
  while (auto entry = stream.next()) {
    if (!entry->values) return std::unexpected(CheckoutError::from_backend(std::move(entry->values.error())));
    auto materialized = conflicts::materialize_tree_value(store, entry->path, entry->values->after, new_tree.labels());
    if (!materialized) return std::unexpected(CheckoutError::from_backend(std::move(materialized.error())));
    // A path the diff handles is dropped from the relabelled set so it is not written twice.
    relabelled.erase(entry->path);
    if (auto applied = run.apply_diff_entry(entry->path, entry->values->before, std::move(*materialized)); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }
  // The same value is passed as both before and after, so the old conflict file is removed first
  // and the path counts as updated.
  for (const auto& [path, value] : relabelled) {
    auto materialized = conflicts::materialize_tree_value(store, path, value, new_tree.labels());
    if (!materialized) return std::unexpected(CheckoutError::from_backend(std::move(materialized.error())));
    if (auto applied = run.apply_diff_entry(path, value, std::move(*materialized)); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }
  // The relabelled paths are appended after the diff's, so the list is sorted by path before
  // merging.
  std::sort(run.changed_states.begin(), run.changed_states.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  record_.file_states.merge_in(std::move(run.changed_states), run.deleted_paths);
  return run.stats;
}

}  // namespace vz_lib::local_working_copy
