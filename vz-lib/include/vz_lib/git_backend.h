// The git object store (store type "git"): engine commits as git commits,
// trees as git trees, file contents and symlink targets as blobs; every
// engine id is the git object id. What git has no place for travels in
// extra commit headers ("change-id", "vz:trees", "vz:conflict-labels") and in
// the extra-metadata table beside the repository (change ids and
// predecessors). Every commit the store writes or imports is kept from git's
// garbage collection by a keep ref, "refs/vz/keep/" and its hex.
//
// The store directory holds `git_target` (the git directory's path, its
// bytes taken as they stand, relative to the store directory unless
// absolute) and `extra` (the extra-metadata table store).
//
// Locks: one repository mutex per store object serialises all git work;
// operations that extend the table take the repository mutex, then the
// table store's lock file, then the mutex of the cached table.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/config.h"
#include "vz_lib/file_util.h"
#include "vz_lib/index.h"
#include "vz_lib/table_store.h"

namespace vz_lib::settings {
class UserSettings;
}

namespace vz_lib::git_backend {

class GitRepo;

// Why `load` failed. Texts:
//   kOpenRepository  "Failed to open git repository", caused by the library's error
//   kConfig          the ConfigGetError's own text (and its cause)
//   kPath            the PathError's own text, "Cannot access {path}"
struct GitBackendLoadError {
  enum class Kind { kOpenRepository, kConfig, kPath };
  Kind kind = Kind::kOpenRepository;
  ErrorPtr open_error;
  std::optional<config::ConfigGetError> config;
  std::optional<file_util::PathError> path;

  std::string message() const;
  ErrorPtr source() const;
  std::string debug_string() const;
};

// Failures of the extra-metadata table. Texts:
//   kReadMetadata   "Failed to read non-git metadata", caused by the TableStoreError
//   kWriteMetadata  "Failed to write non-git metadata", caused by the TableStoreError
struct GitBackendError {
  enum class Kind { kReadMetadata, kWriteMetadata };
  Kind kind = Kind::kReadMetadata;
  table_store::TableStoreError error;

  std::string message() const;
  ErrorPtr source() const;
  std::string debug_string() const;
  // As a store error: kOther wrapping this one.
  backend::BackendError to_backend_error() const;
};

// Failures of the git program run by `gc`. Texts:
//   kGcCommand             "Failed to run git gc command", caused by the I/O error
//   kGcCommandErrorStatus  "git gc command exited with an error: {status}"
struct GitGcError {
  enum class Kind { kGcCommand, kGcCommandErrorStatus };
  Kind kind = Kind::kGcCommand;
  std::error_code io_error;
  int wait_status = 0;

  std::string message() const;
  ErrorPtr source() const;
  std::string debug_string() const;
};

class GitBackend final : public backend::Backend {
 public:
  static constexpr std::string_view kName = "git";

  // Reads `git_target`, resolves it (a last ".git" component is kept as it
  // is, its parent resolved), opens the git directory as it stands, then
  // reads git.executable-path and git.write-change-id-header. Nothing is
  // written.
  static std::expected<std::unique_ptr<GitBackend>, GitBackendLoadError> load(const settings::UserSettings& settings,
                                                                                const std::filesystem::path& store_path);
  ~GitBackend() override;

  // The git directory opened.
  const std::filesystem::path& git_dir() const;
  const table_store::TableStore& table_store() const { return extra_; }

  std::string_view name() const override { return kName; }
  size_t commit_id_length() const override { return root_commit_id_.size(); }
  size_t change_id_length() const override { return 16; }
  const backend::CommitId& root_commit_id() const override { return root_commit_id_; }
  const backend::ChangeId& root_change_id() const override { return root_change_id_; }
  const backend::TreeId& empty_tree_id() const override { return empty_tree_id_; }
  size_t concurrency() const override { return 1; }

  backend::BackendResult<std::unique_ptr<file_util::ByteReader>> read_file(repo_path::RepoPath path,
                                                                          const backend::FileId& id) const override;
  backend::BackendResult<backend::FileId> write_file(repo_path::RepoPath path,
                                                     file_util::ByteReader& contents) const override;
  backend::BackendResult<std::string> read_symlink(repo_path::RepoPath path,
                                                   const backend::SymlinkId& id) const override;
  backend::BackendResult<backend::SymlinkId> write_symlink(repo_path::RepoPath path,
                                                           std::string_view target) const override;
  // Unsupported: "The Git backend doesn't support tracked copies yet".
  backend::BackendResult<backend::CopyHistory> read_copy(const backend::CopyId& id) const override;
  backend::BackendResult<backend::CopyId> write_copy(const backend::CopyHistory& copy) const override;
  backend::BackendResult<std::vector<backend::CopyHistory>> get_related_copies(
      const backend::CopyId& id) const override;
  // The empty tree id reads as the empty tree without touching git. Entry
  // names that are empty or hold "/" make the tree a ReadObject error.
  backend::BackendResult<backend::Tree> read_tree(repo_path::RepoPath dir, const backend::TreeId& id) const override;
  backend::BackendResult<backend::TreeId> write_tree(repo_path::RepoPath dir,
                                                     const backend::Tree& tree) const override;
  // A commit without a record is first imported with its unrecorded
  // ancestors (records, keep refs, one table save).
  backend::BackendResult<backend::Commit> read_commit(const backend::CommitId& id) const override;
  // A name or e-mail holding a line feed, NUL, "<" or ">", or a label
  // holding a line feed or NUL, is WriteObject of type "commit"; nothing is
  // written.
  backend::BackendResult<std::pair<backend::CommitId, backend::Commit>> write_commit(
      backend::Commit commit, const backend::SigningFn* sign_with) const override;
  backend::BackendResult<std::unique_ptr<backend::CopyRecordStream>> get_copy_records(
      const std::optional<std::vector<repo_path::RepoPathBuf>>& paths, const backend::CommitId& root,
      const backend::CommitId& head) const override;
  // Keep refs made to match the index's heads (older unneeded ones deleted),
  // unreferenced table segments older than the limit removed, then
  // `git --git-dir=. gc --prune=@{seconds} +0000` in the git directory.
  backend::BackendResult<void> gc(const index::Index& index,
                                  std::optional<std::chrono::system_clock::time_point> keep_newer) const override;

  std::string debug_string() const override;

  // The current head of the extra-metadata table (cached after the first
  // read; several heads are merged, none gives an empty first head).
  backend::BackendResult<table_store::ReadonlyTablePtr> cached_extra_metadata_table() const;
  // Records the given commits and their unrecorded ancestors, after making
  // or confirming their keep refs.
  backend::BackendResult<void> import_head_commits(const std::vector<backend::CommitId>& ids) const;

 private:
  struct Locked;
  GitBackend(std::unique_ptr<GitRepo> repo, std::filesystem::path store_path, std::filesystem::path git_program,
             bool write_change_id_header);

  backend::BackendResult<void> save_extra_metadata_table(table_store::MutableTable table) const;
  backend::BackendResult<std::vector<std::string>> shallow_root_ids(GitRepo& repo) const;
  backend::BackendResult<void> import_entries(GitRepo& repo, table_store::MutableTable& table,
                                              const std::vector<backend::CommitId>& heads) const;
  backend::BackendResult<std::string> write_blob(std::string_view data, std::string_view type) const;
  backend::BackendResult<std::string> write_conflict_tree(GitRepo& repo, const merge::Merge<backend::TreeId>& tree) const;
  backend::BackendResult<std::string> read_tree_for_commit(GitRepo& repo, const backend::CommitId& id) const;

  mutable std::mutex repo_mutex_;
  std::unique_ptr<GitRepo> repo_;
  std::filesystem::path store_path_;
  backend::CommitId root_commit_id_;
  backend::ChangeId root_change_id_;
  backend::TreeId empty_tree_id_;
  mutable std::optional<std::vector<std::string>> shallow_ids_;  // under repo_mutex_
  table_store::TableStore extra_;
  mutable std::mutex cache_mutex_;
  mutable table_store::ReadonlyTablePtr cached_head_;
  std::filesystem::path git_program_;
  bool write_change_id_header_;
};

// The keep ref of a commit: "refs/vz/keep/" and the id's lower-case hex.
std::string keep_ref_name(const backend::CommitId& id);

}  // namespace vz_lib::git_backend
