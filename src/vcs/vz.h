// VzBackend: the repository interface over an engine workspace (a directory
// holding ".vz"). It only reads: "@" is the working-copy commit as the
// engine last recorded it (no snapshot is taken), and the writes opening
// can cause are the engine's merge of divergent operation heads and the
// rebuild of a damaged commit index.
//
// References are the engine's revision-set expressions ("@", "@-", bookmark
// names, commit and change id prefixes, ...); a reference that fails and is
// written in git's "HEAD" notation is answered with a hint naming the engine
// form. Ids are lower-case hexadecimal over all bytes, change ids included.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/backend.h"

namespace ombrel_cli {

class VzBackend final : public VcsBackend {
 public:
  // Opens the workspace whose ".vz" is in `workspace_root` (kept as given)
  // with the engine's built-in settings only (user name and e-mail empty)
  // and loads its repository at the head operation. When the commit index
  // has to be rebuilt (a segment file missing, damaged or of another format
  // version), the engine's notice is written to standard error as one line;
  // so is any other line the engine has for the user.
  // Errors (Other):
  // "failed to create settings: {}", "failed to load workspace: {}",
  // "failed to load repo: {}".
  static std::expected<std::unique_ptr<VzBackend>, VcsError> open(std::filesystem::path workspace_root);

  ~VzBackend() override;
  VzBackend(const VzBackend&) = delete;
  VzBackend& operator=(const VzBackend&) = delete;

  // The reference trimmed; the diff is against the first parent.
  std::expected<CommitInfo, VcsError> get_commit(std::string_view reference) const override;
  // "@" against its first parent, the new sides read from the files under
  // working_tree_root(); `staged` plays no part.
  std::expected<std::string, VcsError> get_working_tree_diff(bool staged) const override;
  // The two trees compared directly; `merge_base` plays no part.
  std::expected<std::string, VcsError> get_range_diff(std::string_view from, std::string_view to,
                                                      bool merge_base) const override;
  std::expected<std::vector<std::string>, VcsError> get_changed_files(
      std::string_view reference) const override;
  // Conflicts come back as marker text. Errors: InvalidRef "invalid path:
  // {}", FileNotFound, NotAFile "Symlinks not supported", "Path is a
  // directory", "Git submodules not supported", Other for a store that
  // could not be read.
  std::expected<std::string, VcsError> get_file_bytes_at_ref(
      std::string_view reference, std::string_view path) const override;
  // The first bookmark, in byte order of names, whose one target is "@".
  std::expected<std::optional<std::string>, VcsError> get_current_branch() const override;
  // The first 100 of all(), newest first.
  std::expected<std::vector<CommitListEntry>, VcsError> get_commit_log_entries() const override;
  std::expected<std::string, VcsError> resolve_ref(std::string_view reference) const override;
  // "@" against its first parent as last recorded.
  std::expected<std::vector<std::string>, VcsError> get_working_tree_changed_files()
      const override;
  std::expected<std::string, VcsError> get_merge_base(std::string_view a,
                                                      std::string_view b) const override;
  std::string working_copy_parent_ref() const override { return "@-"; }
  std::string current_commit_ref() const override { return "@"; }
  std::expected<std::vector<std::string>, VcsError> get_range_changed_files(
      std::string_view from, std::string_view to) const override;
  // "({reference})-", or "root()" for the root commit.
  std::expected<std::string, VcsError> get_parent_ref_or_empty(
      std::string_view reference) const override;
  std::expected<std::vector<StackedCommitInfo>, VcsError> get_commits_in_range(
      std::string_view base, std::string_view head) const override;
  std::string name() const override { return "vz"; }
  // The workspace root as given to open().
  std::optional<std::filesystem::path> working_tree_root() const override;
  std::expected<void, VcsError> write_commit_diff(std::string_view reference,
                                                  const PatchSink& sink) const override;
  std::expected<void, VcsError> write_range_diff(std::string_view from, std::string_view to,
                                                 bool merge_base, const PatchSink& sink) const override;

 private:
  struct State;
  explicit VzBackend(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ombrel_cli
