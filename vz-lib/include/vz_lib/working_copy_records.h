// What the working copy's locked operations take and give back: the options
// and report of a snapshot, the counters of a checkout, and the errors of
// snapshot, checkout and reset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "vz_lib/backend.h"
#include "vz_lib/error.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/working_copy_error.h"

namespace vz_lib::matchers {
class Matcher;
}

namespace vz_lib::gitignore {
class GitIgnoreFile;
}

namespace vz_lib::local_working_copy {

using repo_path::RepoPath;
using repo_path::RepoPathBuf;

// What a snapshot is told by its caller. The matchers, the ignore rules and
// the progress callback are used from several threads at once.
struct SnapshotOptions {
  // The ignore rules in force at the working-copy root.
  std::shared_ptr<const gitignore::GitIgnoreFile> base_ignores;
  // A new file starts being tracked only when this matches its path.
  const matchers::Matcher& start_tracking_matcher;
  // Paths tracked even when ignored or over the size limit.
  const matchers::Matcher& force_tracking_matcher;
  // Told about each file entry the snapshot looks at; may be empty.
  std::function<void(RepoPath)> progress;
  // A new file larger than this (in bytes) stays untracked.
  uint64_t max_new_file_size = 0;
};

// Why a new file was left untracked.
struct UntrackedReason {
  enum class Kind { kFileTooLarge, kFileNotAutoTracked };
  Kind kind = Kind::kFileNotAutoTracked;
  uint64_t size = 0;      // kFileTooLarge: the file's size
  uint64_t max_size = 0;  // kFileTooLarge: the limit in force

  static UntrackedReason file_too_large(uint64_t size, uint64_t max_size) {
    return {Kind::kFileTooLarge, size, max_size};
  }
  static UntrackedReason file_not_auto_tracked() { return {}; }
  friend bool operator==(const UntrackedReason&, const UntrackedReason&) = default;
};

// The report of a snapshot: new files left untracked, and directory entries
// skipped because their name is not UTF-8 (directory, raw name).
struct SnapshotStats {
  std::map<RepoPathBuf, UntrackedReason> untracked_paths;
  std::set<std::pair<RepoPathBuf, std::string>> non_utf8_names;
  friend bool operator==(const SnapshotStats&, const SnapshotStats&) = default;
};

// The error of a snapshot. kOther displays its prepared `message_text`
// ("Failed to stat file {}" and the like), kWorkingCopyState the working-copy
// error's message, kBackend the store's error.
struct SnapshotError {
  enum class Kind { kInvalidRepoPath, kSymlinkTargetNotUtf8, kBackend, kGitIgnoreError, kWorkingCopyState, kOther };
  Kind kind = Kind::kOther;
  std::string repo_path;                       // kInvalidRepoPath
  std::string component;                       // kInvalidRepoPath
  std::filesystem::path disk_path;             // kSymlinkTargetNotUtf8, kGitIgnoreError
  std::optional<backend::BackendError> backend;  // kBackend
  std::string message_text;                    // kOther, kWorkingCopyState
  ErrorPtr cause;                              // kGitIgnoreError, kWorkingCopyState, kOther

  static SnapshotError invalid_repo_path(std::string path, std::string component);
  static SnapshotError symlink_target_not_utf8(std::filesystem::path path);
  static SnapshotError from_backend(backend::BackendError error);
  static SnapshotError git_ignore(std::filesystem::path path, ErrorPtr source);
  static SnapshotError working_copy_state(working_copy::WorkingCopyStateError error);
  static SnapshotError other(std::string message, ErrorPtr cause);

  std::string message() const;
  ErrorPtr source() const;
};

// What a checkout did. Every entry of the difference counts in exactly one of
// the first three; a skipped entry also counts in files_skipped.
struct CheckoutStats {
  uint32_t files_updated = 0;
  uint32_t files_added = 0;
  uint32_t files_removed = 0;
  uint32_t files_skipped = 0;
  friend bool operator==(const CheckoutStats&, const CheckoutStats&) = default;
};

// The error of a checkout and of a change of sparse patterns. kReservedPath:
// an entry on disk that is the `.git` or `.vz` beside it (`reserved_name`).
struct CheckoutError {
  enum class Kind { kInvalidRepoPath, kReservedPath, kBackend, kWorkingCopyState, kOther };
  Kind kind = Kind::kOther;
  std::string repo_path;                       // kInvalidRepoPath
  std::string component;                       // kInvalidRepoPath
  std::filesystem::path disk_path;             // kReservedPath
  std::string reserved_name;                   // kReservedPath
  std::optional<backend::BackendError> backend;  // kBackend
  std::string message_text;                    // kOther, kWorkingCopyState
  ErrorPtr cause;                              // kWorkingCopyState, kOther

  static CheckoutError invalid_repo_path(std::string path, std::string component);
  static CheckoutError reserved_path(std::filesystem::path path, std::string name);
  static CheckoutError from_backend(backend::BackendError error);
  static CheckoutError working_copy_state(working_copy::WorkingCopyStateError error);
  static CheckoutError other(std::string message, ErrorPtr cause);

  std::string message() const;
  ErrorPtr source() const;
};

// The error of reset and recover.
struct ResetError {
  enum class Kind { kBackend, kWorkingCopyState };
  Kind kind = Kind::kBackend;
  std::optional<backend::BackendError> backend;  // kBackend
  std::optional<working_copy::WorkingCopyStateError> state;  // kWorkingCopyState

  static ResetError from_backend(backend::BackendError error) { return {Kind::kBackend, std::move(error), {}}; }
  static ResetError working_copy_state(working_copy::WorkingCopyStateError error) {
    return {Kind::kWorkingCopyState, {}, std::move(error)};
  }

  std::string message() const;
  ErrorPtr source() const;
};

}  // namespace vz_lib::local_working_copy
