// The changed files of a local comparison as FileDiff records, read through
// the repository interface and, for the working tree, from disk.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/diff/diff_options.h"
#include "command/diff/file_diff.h"
#include "vcs/backend.h"

namespace ombrel_cli {

// The files of the comparison the options' references name (DiffRefs),
// kept to the exact paths of `options.file` when it is given, in the order
// the repository lists them.
//
// Each side exists or not: a file at a reference exists unless the
// repository answers that there is none (FileNotFound) or that what is there
// has no contents (NotAFile: a link, a directory, a submodule); a
// working-tree file exists when there is a file (or a symbolic link, read as
// its link text) at its path below the working-tree root, wherever the
// process runs. A file that exists only on the new side is Added, only on
// the old side Deleted, else Modified, so an emptied file is Modified and a
// new empty file Added. Contents are decoded as UTF-8 with U+FFFD; the bytes
// of a side that is not UTF-8 are kept beside (FileDiff::old_bytes), and so
// are those of a path (FileDiff::path_bytes), by which its sides are read.
//
// Errors: any other failure of the repository, for the path list or for a
// side, is the load's error: a store that cannot be read never shows as
// fewer files or as a missing side. So is a working-tree file that is there
// but cannot be read (no permission, no descriptor left): only its absence
// (read_working_entry) makes its side missing.
std::expected<std::vector<FileDiff>, VcsError> load_file_diffs(const DiffOptions& options,
                                                               const VcsBackend& backend);

// The same files one at a time, in the same order: each is handed to `visit`
// and released after it, so a large diff never holds every file's texts.
// On an error the files visited before it stay visited.
std::expected<void, VcsError> for_each_file_diff(const DiffOptions& options, const VcsBackend& backend,
                                                 const std::function<void(FileDiff&&)>& visit);

// The files one commit changes against its parent, with the same filter and
// rules. For stepping through a stacked range.
std::expected<std::vector<FileDiff>, VcsError> load_single_commit_diffs(
    std::string_view reference, const std::optional<std::vector<std::string>>& file,
    const VcsBackend& backend);

// The current branch's name, or "unknown" when there is none or it cannot
// be read.
std::string get_current_branch(const VcsBackend& backend);

}  // namespace ombrel_cli
