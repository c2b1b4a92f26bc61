// The repository interface: everything the client reads from a local
// repository (git or an engine workspace) goes through VcsBackend, which
// answers in plain owned values. Implementations: GitBackend (git_backend.h)
// and VzBackend (vz.h).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "vcs/vcs_error.h"

namespace ombrel_cli {

// One commit as get_commit returns it.
struct CommitInfo {
  std::string id;       // full id, lower-case hex (40 digits for git)
  std::string message;  // full message; the git adapter strips trailing "\n"
  std::string diff;     // patch text against the first parent (or the empty tree)
  std::string author;   // "{name} <{email}>"
  std::string date;     // "YYYY-MM-DD HH:MM:SS", no zone
  std::optional<std::string> change_id;  // engine only
};

// One row of a commit picker.
struct CommitListEntry {
  std::string id;     // full id, to hand back to other operations
  std::string label;  // one line: git "{short id} {summary} {when}", engine
                      // "{short change id} {short id} {summary}"
};

// One commit of a stacked range.
struct StackedCommitInfo {
  std::string id;
  std::string short_id;  // abbreviated id: 7 characters for git, 12 for the engine
  std::string summary;   // empty when the commit has none
  std::optional<std::string> change_id;  // engine only
};

// Receives a patch text piece by piece, in order; returns false when it
// could not take a piece, after which no further piece is made.
using PatchSink = std::function<bool(std::string_view)>;

// The text of the Other error a writer returns when its sink refused a
// piece; the sink's owner knows why and reports that instead.
inline constexpr std::string_view kPatchOutputRefused = "patch output refused";

// Read-only access to one open repository. Every operation stands alone,
// returns a value or a VcsError, never prints and keeps no cache. Used from
// one thread at a time.
//
// Patch texts are unified diffs in the format of `git diff`, with lock files
// ("yarn.lock", "Cargo.lock", "pnpm-lock.yaml", "package-lock.json") and
// paths containing "node_modules/" left out. Path lists hold
// repository-relative "/"-separated paths as the repository stores them: a
// path that is not UTF-8 is listed with its bytes (and read back by them).
class VcsBackend {
 public:
  virtual ~VcsBackend() = default;

  // 1. The commit a reference names; InvalidRef when it names none.
  virtual std::expected<CommitInfo, VcsError> get_commit(std::string_view reference) const = 0;
  // 2. Uncommitted changes as patch text: staged only when `staged`, else
  // staged and unstaged together. Untracked files are not part of it.
  virtual std::expected<std::string, VcsError> get_working_tree_diff(bool staged) const = 0;
  // 3. Patch text from `from`'s tree to `to`'s; from their merge base when
  // `merge_base` is set.
  virtual std::expected<std::string, VcsError> get_range_diff(std::string_view from,
                                                              std::string_view to,
                                                              bool merge_base) const = 0;
  // 4. Paths the commit changes against its first parent (all paths of a
  // root commit); the git adapter also takes "A..B" / "A...B".
  virtual std::expected<std::vector<std::string>, VcsError> get_changed_files(
      std::string_view reference) const = 0;
  // 5. The file's bytes at the reference; FileNotFound (carrying the path)
  // when there is no file there, any other error when the repository could
  // not be read.
  virtual std::expected<std::string, VcsError> get_file_bytes_at_ref(
      std::string_view reference, std::string_view path) const = 0;
  // The same as text, invalid UTF-8 replaced by U+FFFD.
  std::expected<std::string, VcsError> get_file_content_at_ref(std::string_view reference,
                                                               std::string_view path) const {
    auto bytes = get_file_bytes_at_ref(reference, path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return to_utf8_lossy(*bytes);
  }
  // 6. The branch the working copy is on; none when there is none.
  virtual std::expected<std::optional<std::string>, VcsError> get_current_branch() const = 0;
  // 7. Commits a user may pick from, newest first; empty when there are
  // none yet (an unborn branch).
  virtual std::expected<std::vector<CommitListEntry>, VcsError> get_commit_log_entries() const = 0;
  // 8. Full id of the commit the reference names.
  virtual std::expected<std::string, VcsError> resolve_ref(std::string_view reference) const = 0;
  // 9. Each path with uncommitted changes (untracked included), once, in no
  // defined order.
  virtual std::expected<std::vector<std::string>, VcsError> get_working_tree_changed_files()
      const = 0;
  // 10. Full id of the best common ancestor.
  virtual std::expected<std::string, VcsError> get_merge_base(std::string_view a,
                                                              std::string_view b) const = 0;
  // 11. The reference the working copy is compared against ("HEAD", "@-").
  virtual std::string working_copy_parent_ref() const = 0;
  // 12. Paths that differ between the trees of two commits.
  virtual std::expected<std::vector<std::string>, VcsError> get_range_changed_files(
      std::string_view from, std::string_view to) const = 0;
  // 13. A reference for the old side of a single-commit review: the first
  // parent, or a reference whose tree is empty.
  virtual std::expected<std::string, VcsError> get_parent_ref_or_empty(
      std::string_view reference) const = 0;
  // 14. Commits reachable from head and not from base, oldest first, each
  // with at least one changed path.
  virtual std::expected<std::vector<StackedCommitInfo>, VcsError> get_commits_in_range(
      std::string_view base, std::string_view head) const = 0;
  // 15. "git" or "vz".
  virtual std::string name() const = 0;
  // 16. The absolute directory that working-tree paths are relative to;
  // absent when the repository has no working tree. Working-tree files are
  // read relative to it, never to the process's current directory.
  virtual std::optional<std::filesystem::path> working_tree_root() const = 0;
  // 17. The reference an empty side of a typed range stands for: the commit
  // checked out ("HEAD"), or the working-copy commit ("@").
  virtual std::string current_commit_ref() const = 0;
  // 18. The patch text of get_commit's `diff`, handed to `sink` as it is
  // made instead of held whole; the same errors as get_commit. A failure
  // after pieces were handed on leaves the text cut short; a refusing sink
  // ends the writing with an error.
  virtual std::expected<void, VcsError> write_commit_diff(std::string_view reference,
                                                          const PatchSink& sink) const = 0;
  // 19. The patch text of get_range_diff, handed to `sink` as it is made,
  // as write_commit_diff hands its own.
  virtual std::expected<void, VcsError> write_range_diff(std::string_view from, std::string_view to,
                                                         bool merge_base, const PatchSink& sink) const = 0;
};

}  // namespace ombrel_cli
