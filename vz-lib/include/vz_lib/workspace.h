// Opening an engine workspace: the ".vz" directory of a workspace root, the
// repository it holds or points to, the five stores chosen by their type
// files from the store factory tables, and the working copy chosen the same
// way from the working-copy factory table.
//
//   ROOT/.vz/repo           the repository directory, or a file holding its path
//                           (relative to .vz, read as bytes, not trimmed)
//   ROOT/.vz/working_copy   the working-copy state, with its "type" file
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vz_lib/file_util.h"
#include "vz_lib/repo.h"
#include "vz_lib/store_factories.h"
#include "vz_lib/working_copy.h"

namespace vz_lib::workspace {

// The failure to open a workspace. Texts:
//   kNoWorkspace      "There is no Vz repo in {root as given}"
//   kRepoGone         "The repo appears to no longer be at {canonical path}"
//   kStoreOpen        "Cannot read the repo", caused by the store error
//   kWorkingCopyLoad  the working copy's own text
//   kPathAccess       "Cannot access {path}"
struct WorkspaceLoadError {
  enum class Kind { kNoWorkspace, kRepoGone, kStoreOpen, kWorkingCopyLoad, kPathAccess };
  Kind kind = Kind::kNoWorkspace;
  std::filesystem::path path;                      // kNoWorkspace, kRepoGone, kPathAccess
  std::error_code io_error;                        // kPathAccess
  std::optional<repo::StoreOpenError> store_open;  // kStoreOpen
  ErrorPtr working_copy;                           // kWorkingCopyLoad

  std::string message() const;
  ErrorPtr source() const;
};

using WorkingCopyFactories = std::map<std::string, std::unique_ptr<const working_copy::WorkingCopyFactory>, std::less<>>;

// "local": the local working copy.
WorkingCopyFactories default_working_copy_factories();

// An opened workspace: its canonical root, the repository path, the loader
// of the repository's stores and the working copy.
class Workspace {
 public:
  Workspace(std::filesystem::path root, std::filesystem::path repo_path, repo::RepoLoader loader,
            std::unique_ptr<working_copy::WorkingCopy> working_copy)
      : root_(std::move(root)),
        repo_path_(std::move(repo_path)),
        loader_(std::move(loader)),
        working_copy_(std::move(working_copy)) {}

  const std::filesystem::path& workspace_root() const { return root_; }
  const std::filesystem::path& repo_path() const { return repo_path_; }
  const repo::RepoLoader& repo_loader() const { return loader_; }
  const working_copy::WorkingCopy& working_copy() const { return *working_copy_; }
  std::unique_ptr<working_copy::WorkingCopy>& working_copy_ptr() { return working_copy_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path repo_path_;
  repo::RepoLoader loader_;
  std::unique_ptr<working_copy::WorkingCopy> working_copy_;
};

class WorkspaceLoader {
 public:
  virtual ~WorkspaceLoader() = default;
  // `notices` goes to the repository loader (RepoLoader) and to the working
  // copy, for the lines they have for the user.
  virtual std::expected<Workspace, WorkspaceLoadError> load(const settings::UserSettings& settings,
                                                            const repo::StoreFactories& store_factories,
                                                            const WorkingCopyFactories& working_copy_factories,
                                                            NoticeSink notices = {}) const = 0;
};

// Reads only: ".vz" must be a directory; a "repo" file leads to an existing
// directory; every other "repo" entry is used as the repository path as is.
class DefaultWorkspaceLoader final : public WorkspaceLoader {
 public:
  static std::expected<DefaultWorkspaceLoader, WorkspaceLoadError> create(const std::filesystem::path& root);

  const std::filesystem::path& workspace_root() const { return root_; }
  const std::filesystem::path& repo_path() const { return repo_path_; }

  // Opens everything afresh on every call; nothing is written.
  std::expected<Workspace, WorkspaceLoadError> load(const settings::UserSettings& settings,
                                                    const repo::StoreFactories& store_factories,
                                                    const WorkingCopyFactories& working_copy_factories,
                                                    NoticeSink notices = {}) const override;

 private:
  DefaultWorkspaceLoader(std::filesystem::path root, std::filesystem::path repo_path,
                         std::filesystem::path working_copy_state_path)
      : root_(std::move(root)),
        repo_path_(std::move(repo_path)),
        working_copy_state_path_(std::move(working_copy_state_path)) {}

  std::filesystem::path root_;
  std::filesystem::path repo_path_;
  std::filesystem::path working_copy_state_path_;
};

// The repository path a pointer file's bytes name: joined onto `dot_vz`
// and made canonical. Content holding a NUL byte, or a path that does not
// resolve, is kPathAccess naming the content; a path that is not a
// directory is kRepoGone.
std::expected<std::filesystem::path, WorkspaceLoadError> resolve_repo_pointer(const std::filesystem::path& dot_vz,
                                                                              std::string_view content);

}  // namespace vz_lib::workspace
