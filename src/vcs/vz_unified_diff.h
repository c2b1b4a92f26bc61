// Unified diff text of engine trees, in the form the git side writes it, so
// that the diff consumers (and `git apply`) take it as they take git's.
//
// Two layers:
//   append_file_diff   one path's section from its old and new side, each
//                      already read (from the store, or from disk for the
//                      working copy)
//   render_tree_diff   every changed path between two merged trees: the
//                      whole tree difference collected first, lock files and
//                      node_modules left out, each side read from the store
//
// A section: "diff --git a/P b/P", then "new file mode 100644" or "deleted
// file mode 100644" for an added or deleted file (always 100644, whatever
// the executable bit), "--- a/P" or "--- /dev/null", "+++ b/P" or "+++
// /dev/null", then hunks "@@ -S,N +S,N @@" with three lines of context, two
// changes at most six unchanged lines apart sharing a hunk. No "index" line,
// no mode change and no rename lines: a rename is a deleted and an added
// file. Paths holding control characters, '"' or '\' are quoted as git quotes
// them. Sides are compared and diffed as bytes; each written line is
// decoded as UTF-8 with bad bytes replaced by U+FFFD, so a change in such
// bytes shows, its lines in their places. A last line without a line feed
// is followed by "\ No newline at end of file", and carriage returns stay
// in their lines, so a text of UTF-8 sides applies to the very bytes it was
// made from.
//
//   diff --git a/src/a.txt b/src/a.txt
//   --- a/src/a.txt
//   +++ b/src/a.txt
//   @@ -1,2 +1,2 @@
//   -old
//   +new
//    same
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/backend.h"
#include "vcs/vcs_error.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/tree_value_merge.h"

namespace vz_lib::store {
class Store;
}
namespace vz_lib::merged_tree {
class MergedTree;
}
namespace vz_lib::matchers {
class Matcher;
}

namespace ombrel_cli {

// The text shown for a conflict in which some term is not a file (a
// symbolic link, a directory or a submodule): three lines, 74 bytes.
inline constexpr std::string_view kNonFileConflictText =
    "<<<<<<< Conflict (non-file)\n(complex conflict - file vs non-file)\n>>>>>>>\n";

// What one side of a changed path holds. Only a file's contents and a
// conflict's text are shown; an absent side, a symbolic link and a submodule
// show as no file, and the executable bit is never shown.
struct DiffSide {
  enum class Kind : std::uint8_t { kAbsent, kFile, kSymlink, kConflict, kSubmodule };

  Kind kind = Kind::kAbsent;
  // kFile: the contents; kSymlink: the target; kConflict: the conflict's
  // text with "git"-style markers (or kNonFileConflictText).
  std::string bytes;
  bool executable = false;  // kFile only

  static DiffSide absent() { return {}; }
  static DiffSide file(std::string contents, bool executable) {
    return {Kind::kFile, std::move(contents), executable};
  }
  static DiffSide symlink(std::string target) { return {Kind::kSymlink, std::move(target), false}; }
  static DiffSide conflict(std::string text) { return {Kind::kConflict, std::move(text), false}; }
  static DiffSide non_file_conflict() { return conflict(std::string(kNonFileConflictText)); }
  static DiffSide submodule() { return {Kind::kSubmodule, {}, false}; }

  // The bytes shown for this side: a file's contents or a conflict's text;
  // none for every other kind.
  std::optional<std::string_view> shown() const;
};

// True when a path is left out of diff texts and changed-path lists: its
// last component is "yarn.lock", "Cargo.lock", "pnpm-lock.yaml" or
// "package-lock.json" (exactly, case included), or it contains
// "node_modules/" anywhere. The same rule as the git side's.
bool should_skip_path(std::string_view path);

// Appends the section of `path` (repository-relative, "/"-separated) for the
// change from `old_side` to `new_side`; appends nothing when neither side
// shows bytes or both show the same bytes.
void append_file_diff(std::string& out, std::string_view path, const DiffSide& old_side,
                      const DiffSide& new_side);

// Reads one side of a path from the store: a resolved file's contents, a
// symbolic link (its target not read: it is never shown), a submodule, absent (also for a directory), or a
// conflict's text ("git" markers, no labels, marker length chosen from the
// contents; kNonFileConflictText when a term is not a file). Errors (all
// VcsError::Other): "failed to read file: {}", "failed to read content: {}",
// "failed to materialize conflict: {}".
std::expected<DiffSide, VcsError> read_diff_side(const vz_lib::store::Store& store,
                                                 vz_lib::repo_path::RepoPath path,
                                                 const vz_lib::backend::MergedTreeValue& value);

// The file-level difference from `old_tree` to `new_tree` (both of one
// store) under `matcher`, collected whole in the stream's order: a side that
// holds only directories is absent, and paths absent on both sides are left
// out. An entry the difference could not read carries its error.
std::vector<vz_lib::tree_diff::TreeDiffEntry> collect_file_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                                                const vz_lib::merged_tree::MergedTree& new_tree,
                                                                const vz_lib::matchers::Matcher& matcher);

// The sections of every file-level path under `matcher` whose value differs
// from `old_tree` to `new_tree` (both of one store), in the tree
// difference's order, skipped paths left out. The whole difference is
// collected before anything is read. Errors: VcsError::Other "diff iteration
// error: {}" for an entry the difference could not read (also under a
// skipped path), else read_diff_side's; nothing partial is returned.
std::expected<std::string, VcsError> render_tree_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                                      const vz_lib::merged_tree::MergedTree& new_tree,
                                                      const vz_lib::matchers::Matcher& matcher);

// The text of render_tree_diff handed to `sink` one file's section at a
// time, so that one file's sides and section are held at once. An entry the
// difference could not read fails before anything is handed on; a side
// that cannot be read fails where it stands, the text cut short there; a
// refusing sink ends the writing with kPatchOutputRefused.
std::expected<void, VcsError> write_tree_diff(const vz_lib::merged_tree::MergedTree& old_tree,
                                              const vz_lib::merged_tree::MergedTree& new_tree,
                                              const vz_lib::matchers::Matcher& matcher, const PatchSink& sink);

}  // namespace ombrel_cli
