/*
 * Walks the working copy in parallel during a snapshot. It compares what is on disk with the
 * recorded file states and reports present, untracked, deleted and non-UTF-8 entries to the
 * FileSnapshotter. Walk spawns one job for the root. Each visit_directory lists its directory,
 * splits the entries among the pool's threads, and spawns a job for each subdirectory to walk,
 * passing the subdirectory's .gitignore chain and the slice of recorded states below it. Recorded
 * states are binary-searched by (first component, has more components), so each view must be
 * sorted in that order. Once an error is set in the snapshotter, jobs that start afterwards do
 * nothing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "util/last_error.h"
#include "util/text_util.h"
#include "util/worker_pool.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/error_value.h"
#include "working_copy/file_snapshotter.h"

namespace vz_lib::local_working_copy {

namespace {

// A directory's entries are split between threads only in pieces of at
// least 100.
constexpr size_t kMinPiece = 100;

// Entries with these names are skipped at every depth: never walked, never reported.
bool is_reserved(std::string_view name) { return name == ".git" || name == ".vz"; }

// The first component of a recorded path below `dir`, and whether more
// components follow. The entry of `dir` itself has the key ("", false).
struct EntryKey {
  // Empty when the path is dir itself.
  std::string_view first;
  // True when more components follow the first.
  bool is_dir = false;
  // Compares the name first, then is_dir, so the file key ("a", false) sorts just before the keys
  // of entries below directory "a".
  auto operator<=>(const EntryKey&) const = default;
};

// Example: with dir "src", the path "src/lib/x.cc" has cut 4, rest "lib/x.cc" and key ("lib",
// true), while "src/y" gives ("y", false). With the root dir "" the cut is 0.
EntryKey key_of(std::string_view path, std::string_view dir) {
  const size_t cut = dir.empty() ? 0 : dir.size() + 1;
  // A path shorter than the cut, which is dir's own entry, gives an empty rest and so the key ("",
  // false).
  const std::string_view rest = cut <= path.size() ? path.substr(cut) : std::string_view();
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {rest, false};
  return {rest.substr(0, slash), true};
}

// The first entry of `view` whose key is not below `key`.
size_t lower_bound(const FileStates& view, std::string_view dir, const EntryKey& key) {
  // Plain binary search over the view's paths by key; it needs the view sorted by key below dir.
  size_t lo = 0;
  size_t hi = view.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (key_of(view.path_text(mid), dir) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The recorded state of exactly dir/name.
std::optional<FileState> state_at(const FileStates& view, std::string_view dir, std::string_view name) {
  // Matches only the file key, so entries recorded below dir/name (is_dir true) do not count as a
  // state of dir/name itself.
  const EntryKey key{name, false};
  const size_t i = lower_bound(view, dir, key);
  if (i == view.size() || key_of(view.path_text(i), dir) != key) return std::nullopt;
  return view.at(i).second;
}

// Every recorded entry at or below dir/name.
FileStates narrow_to(const FileStates& view, std::string_view dir, std::string_view name) {
  // Starts at the file key of name, which sorts before every key below it, then extends while the
  // first component is still name. That takes both dir/name and everything recorded under it.
  const size_t start = lower_bound(view, dir, EntryKey{name, false});
  size_t end = start;
  while (end < view.size() && key_of(view.path_text(end), dir).first == name) ++end;
  return view.subrange(start, end - start);
}

struct RawEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

std::expected<std::vector<RawEntry>, std::error_code> list_dir(const std::filesystem::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::unexpected(last_error());
  std::vector<RawEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  // errno is saved before closedir can overwrite it.
  const int error = errno;
  ::closedir(handle);
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  return entries;
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// The status of a recorded path, reached one component at a time from the
// working-copy root without following links. None when it is gone, also
// when a directory on the way became a file or a link.
std::expected<std::optional<struct stat>, std::error_code> stat_below_root(const std::filesystem::path& root,
                                                                           std::string_view path) {
  // O_PATH handles are used only for walking. Each intermediate component is opened with
  // O_NOFOLLOW, so a component that became a symlink ends the walk instead of being followed.
  file_util::File dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return std::unexpected(last_error());
  while (true) {
    const size_t slash = path.find('/');
    const std::string component(path.substr(0, slash));
    if (slash == std::string_view::npos) {
      struct stat status;
      // The last component is stat'd without following, so a symlink reports itself.
      if (::fstatat(dir.fd(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      return std::unexpected(last_error());
    }
    file_util::File next(::openat(dir.fd(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.is_open()) {
      // ELOOP here means a symlink stands where a directory was. Like ENOENT and ENOTDIR, it
      // counts as the path being gone.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
      return std::unexpected(last_error());
    }
    dir = std::move(next);
    path.remove_prefix(slash + 1);
  }
}

// Names found present in one directory, split by kind to match EntryKey.is_dir.
struct PresentDirEntries {
  std::unordered_set<std::string> dirs;
  std::unordered_set<std::string> files;
};

class Walk {
 public:
  explicit Walk(FileSnapshotter& snapshotter) : s_(snapshotter) {}

  void run(DirectoryToVisit root) {
    // The workers hash what they find: the digest library starts here, on
    // the thread that owns them.
    content_hash::init_digests();
    // The root directory is visited as an ordinary job of group_.
    spawn_ok([this, root = std::move(root)]() mutable { return visit_directory(std::move(root)); });
    group_.wait();
  }

 private:
  using Job = std::function<std::expected<void, SnapshotError>()>;

  // Each job first checks the shared error and returns at once if one is set. A job that fails
  // offers its error to s_.error.
  void spawn_ok(Job body) {
    group_.run([this, body = std::move(body)] {
      if (s_.error.is_set()) return;
      if (auto done = body(); !done) s_.error.offer(std::move(done.error()));
    });
  }

  std::expected<void, SnapshotError> visit_directory(DirectoryToVisit directory) {
    const std::filesystem::path ignore_file = directory.disk_dir / ".gitignore";
    // The directory's own .gitignore is chained onto the rules inherited from its parent before
    // any entry is judged.
    auto node = gitignore::GitIgnoreFile::chain_file(
        directory.git_ignore, std::string(directory.dir.as_internal_file_string()), ignore_file);
    if (!node) return std::unexpected(SnapshotError::git_ignore(node.error().path, backend::system_error(node.error().error)));
    auto entries = list_dir(directory.disk_dir);
    if (!entries) return snapshot_failure("Failed to read directory " + directory.disk_dir.string(), entries.error());

    PresentDirEntries present;
    // mutex guards present and dir_error across the pieces. failed lets other pieces stop early
    // without taking the lock.
    std::mutex mutex;
    std::atomic<bool> failed{false};
    std::optional<SnapshotError> dir_error;
    worker_pool::for_each_piece(pool_, entries->size(), kMinPiece, [&](size_t begin, size_t end) {
      PresentDirEntries piece;
      for (size_t i = begin; i != end && !failed.load(std::memory_order_relaxed); ++i) {
        auto answer = process_dir_entry(directory, *node, (*entries)[i]);
        if (!answer) {
          std::lock_guard guard(mutex);
          if (!dir_error) dir_error = std::move(answer.error());
          failed.store(true, std::memory_order_relaxed);
          break;
        }
        // Each piece gathers names locally and merges them under the lock once, not once per
        // entry.
        if (*answer) (answer->value().first ? piece.dirs : piece.files).insert(std::move(answer->value().second));
      }
      std::lock_guard guard(mutex);
      present.dirs.merge(piece.dirs);
      present.files.merge(piece.files);
    });
    // Once an entry has failed, present is incomplete, so nothing in this directory is reported
    // deleted.
    if (dir_error) return std::unexpected(std::move(*dir_error));
    emit_deleted_files(directory.dir, directory.file_states, present);
    return {};
  }

  // None, or (is a directory, name) for an entry that counts as present.
  std::expected<std::optional<std::pair<bool, std::string>>, SnapshotError> process_dir_entry(
      const DirectoryToVisit& directory, const std::shared_ptr<const gitignore::GitIgnoreFile>& node,
      const RawEntry& entry) {
    const std::filesystem::path disk = directory.disk_dir / entry.name;
    unsigned char type = entry.type;
    // Without a type from the listing, lstat decides. Anything other than a directory, symlinks
    // included, is treated as a regular entry, and a failed lstat counts the entry as gone.
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::lstat(disk.c_str(), &status) != 0) return std::nullopt;  // gone since the listing
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (!is_valid_utf8(entry.name)) {
      // Names that are not valid UTF-8 are reported, and are not counted as present.
      s_.non_utf8_names.send({directory.dir, entry.name});
      return std::nullopt;
    }
    if (is_reserved(entry.name)) return std::nullopt;
    const std::string_view dir_text = directory.dir.as_internal_file_string();
    RepoPathBuf path = directory.dir.join(*repo_path::RepoPathComponent::from_text(entry.name));
    const std::optional<FileState> old = state_at(directory.file_states, dir_text, entry.name);
    // A path recorded as a git submodule is neither walked nor reported.
    if (old && old->file_type.kind == FileKind::kGitSubmodule) return std::nullopt;

    if (type == DT_DIR) {
      // A directory holding a .git or .vz entry is not walked and does not count as present.
      if (exists_no_follow(disk / ".git") || exists_no_follow(disk / ".vz")) return std::nullopt;
      FileStates sub = narrow_to(directory.file_states, dir_text, entry.name);
      // An ignored directory with nothing below it force-tracked is never listed; only its
      // recorded files are rechecked. Otherwise it is walked unless the matcher rules out
      // everything below it. In every branch it counts as present, so its recorded entries are not
      // reported deleted here.
      if (node->is_ignored(path.as_internal_file_string(), true) &&
          s_.force_tracking_matcher.visit(path).kind == matchers::Visit::Kind::kNothingBelow) {
        spawn_ok([this, sub] { return visit_tracked_files(sub); });
      } else if (s_.matcher.visit(path).kind != matchers::Visit::Kind::kNothingBelow) {
        spawn_ok([this, next = DirectoryToVisit{path, disk, node, sub}]() mutable {
          return visit_directory(std::move(next));
        });
      }
      return std::pair{true, entry.name};
    }

    // Progress is reported only for files the matcher selects.
    if (!s_.matcher.matches(path)) return std::nullopt;
    if (s_.progress) s_.progress(path);
    // An unrecorded file must pass two more gates. An ignored one is dropped unless force-tracked.
    // One outside the start-tracking matcher is reported as untracked.
    if (!old) {
      if (node->is_ignored(path.as_internal_file_string(), false) && !s_.force_tracking_matcher.matches(path)) {
        return std::nullopt;
      }
      if (!s_.start_tracking_matcher.matches(path)) {
        s_.untracked_paths.send({std::move(path), UntrackedReason::file_not_auto_tracked()});
        return std::nullopt;
      }
    }
    struct stat status;
    if (::lstat(disk.c_str(), &status) != 0) return snapshot_failure("Failed to stat file " + disk.string(), last_error());
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // The size limit applies only to new files, and force-tracked ones are exempt. Example: with a
    // limit of 1000 a new 1500-byte file is reported too large, carrying both numbers.
    if (!old && size > s_.max_new_file_size && !s_.force_tracking_matcher.matches(path)) {
      s_.untracked_paths.send({std::move(path), UntrackedReason::file_too_large(size, s_.max_new_file_size)});
      return std::nullopt;
    }
    auto new_state = file_state_from_metadata(status);
    if (!new_state) {
      return std::unexpected(
          SnapshotError::other("Failed to process file metadata " + disk.string(), to_error_ptr(new_state.error())));
    }
    // With no state from the metadata, the entry is skipped and not counted as present.
    if (!*new_state) return std::nullopt;
    if (auto done = s_.process_present_file(std::move(path), disk, old, **new_state); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return std::pair{false, entry.name};
  }

  // Below an ignored directory: only the files already recorded there.
  std::expected<void, SnapshotError> visit_tracked_files(FileStates view) {
    // Because the ignored directory is never listed, each recorded path is stat'd afresh from the
    // root without following links. A path found gone is reported deleted.
    const std::filesystem::path& root = s_.tree_state.working_copy_path();
    for (size_t i = 0; i < view.size(); ++i) {
      auto [path, old] = view.at(i);
      if (old.file_type.kind == FileKind::kGitSubmodule || !s_.matcher.matches(path)) continue;
      auto disk = path.to_fs_path(root);
      if (!disk) return std::unexpected(SnapshotError::invalid_repo_path(disk.error().path, disk.error().component));
      auto status = stat_below_root(root, path.as_internal_file_string());
      if (!status) return snapshot_failure("Failed to stat file " + disk->string(), status.error());
      std::optional<FileState> new_state;
      if (*status) {
        auto state = file_state_from_metadata(**status);
        if (!state) {
          return std::unexpected(
              SnapshotError::other("Failed to process file metadata " + disk->string(), to_error_ptr(state.error())));
        }
        new_state = *state;
      }
      if (new_state) {
        if (auto done = s_.process_present_file(path.to_owned(), *disk, old, *new_state); !done) {
          return std::unexpected(std::move(done.error()));
        }
      } else {
        s_.deleted_files.send(path.to_owned());
      }
    }
    return {};
  }

  // The recorded entries of the directory whose name was not found present
  // (as a directory for entries below it, as a file for the others).
  void emit_deleted_files(RepoPath dir, const FileStates& view, const PresentDirEntries& present) {
    // Groups the recorded entries by key. A group whose name is missing from the matching set
    // (dirs for keys with is_dir, files otherwise) is reported deleted, except submodules and
    // paths outside the matcher. Example: in the root, with recorded a, b/x and b/y, present.files
    // {a} and no dirs, b/x and b/y are reported. The entry of dir itself has key ("", false),
    // which no present name matches; so a file replaced by a directory is reported deleted.
    const std::string_view dir_text = dir.as_internal_file_string();
    size_t i = 0;
    while (i < view.size()) {
      const EntryKey key = key_of(view.path_text(i), dir_text);
      size_t end = i + 1;
      while (end < view.size() && key_of(view.path_text(end), dir_text) == key) ++end;
      const auto& names = key.is_dir ? present.dirs : present.files;
      if (names.empty() || !names.contains(std::string(key.first))) {
        for (size_t k = i; k < end; ++k) {
          auto [path, state] = view.at(k);
          if (state.file_type.kind == FileKind::kGitSubmodule || !s_.matcher.matches(path)) continue;
          s_.deleted_files.send(path.to_owned());
        }
      }
      i = end;
    }
  }

  FileSnapshotter& s_;
  worker_pool::Pool pool_;
  // group_ is built from pool_, so pool_ must stay declared above it.
  worker_pool::JobGroup group_{pool_};
};

}  // namespace

// Runs the whole walk; results and any error are left in the snapshotter.
void walk_directories(FileSnapshotter& snapshotter, DirectoryToVisit root) {
  Walk(snapshotter).run(std::move(root));
}

}  // namespace vz_lib::local_working_copy
