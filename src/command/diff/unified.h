// Unified diff text of FileDiff records, for `omb diff --json`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "command/diff/file_diff.h"
#include "vcs/patch_path.h"

namespace ombrel_cli {

// Appends one file's section: "diff --git a/P b/P", then "Binary files a/P
// and b/P differ" for a binary file, else the new or deleted file mode line
// (always 100644) by status, the "---"/"+++" labels ("/dev/null" for the
// missing side) and the hunks of a line diff with three lines of context,
// hunk ranges in the GNU notation. A last line without a line feed is
// followed by "\ No newline at end of file". The section ends with a line
// break. A file whose two texts are equal has no labels and no hunks.
void append_unified_file(std::string& out, const FileDiff& file);

// The sections of all files, in order; empty for no files.
std::string render_unified(std::span<const FileDiff> files);

}  // namespace ombrel_cli
