// GitBackend: the repository interface over libgit2, for git repositories.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/backend.h"

struct git_repository;

namespace ombrel_cli {

class CommitAncestry;

// Initialises libgit2 once per process (safe from several threads) and lets
// it open repositories that use the worktreeConfig and partialClone
// extensions, which it reads correctly for our read-only needs. The owner
// check stays on. Every GitBackend entry point calls this itself.
void ensure_libgit2_initialized();

// Holds one open libgit2 repository and never writes to it.
class GitBackend final : public VcsBackend {
 public:
  // Discovers the repository from `start` (crossing file systems, no ceiling
  // directories) and opens it. On failure prints "Error on repository
  // discovery: Error { code: C, klass: K, message: "M" }" and a line feed on
  // standard output and returns NotARepository.
  static std::expected<std::unique_ptr<GitBackend>, VcsError> open(
      const std::filesystem::path& start);

  ~GitBackend() override;
  GitBackend(const GitBackend&) = delete;
  GitBackend& operator=(const GitBackend&) = delete;

  std::expected<CommitInfo, VcsError> get_commit(std::string_view reference) const override;
  std::expected<std::string, VcsError> get_working_tree_diff(bool staged) const override;
  std::expected<std::string, VcsError> get_range_diff(std::string_view from, std::string_view to,
                                                      bool merge_base) const override;
  std::expected<std::vector<std::string>, VcsError> get_changed_files(
      std::string_view reference) const override;
  std::expected<std::string, VcsError> get_file_bytes_at_ref(
      std::string_view reference, std::string_view path) const override;
  std::expected<std::optional<std::string>, VcsError> get_current_branch() const override;
  std::expected<std::vector<CommitListEntry>, VcsError> get_commit_log_entries() const override;
  std::expected<std::string, VcsError> resolve_ref(std::string_view reference) const override;
  std::expected<std::vector<std::string>, VcsError> get_working_tree_changed_files()
      const override;
  std::expected<std::string, VcsError> get_merge_base(std::string_view a,
                                                      std::string_view b) const override;
  std::string working_copy_parent_ref() const override { return "HEAD"; }
  std::string current_commit_ref() const override { return "HEAD"; }
  std::expected<std::vector<std::string>, VcsError> get_range_changed_files(
      std::string_view from, std::string_view to) const override;
  std::expected<std::string, VcsError> get_parent_ref_or_empty(
      std::string_view reference) const override;
  std::expected<std::vector<StackedCommitInfo>, VcsError> get_commits_in_range(
      std::string_view base, std::string_view head) const override;
  std::string name() const override { return "git"; }
  std::optional<std::filesystem::path> working_tree_root() const override;
  std::expected<void, VcsError> write_commit_diff(std::string_view reference,
                                                  const PatchSink& sink) const override;
  std::expected<void, VcsError> write_range_diff(std::string_view from, std::string_view to,
                                                 bool merge_base, const PatchSink& sink) const override;

 private:
  explicit GitBackend(git_repository* repo);
  git_repository* repo_;  // owned
  std::unique_ptr<CommitAncestry> ancestry_;  // of repo_
};

// git's id of the tree with no entries: the old side of a root commit.
inline constexpr std::string_view kEmptyTreeId = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// True when a path is left out of patch texts: its last component is one of
// the lock files "yarn.lock", "Cargo.lock", "pnpm-lock.yaml",
// "package-lock.json", or it contains "node_modules/" anywhere.
bool is_patch_excluded_path(std::string_view path);

}  // namespace ombrel_cli
