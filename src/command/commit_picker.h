// The commit picker of `explain --list`.
#pragma once

#include <string>

#include "error.h"
#include "vcs/backend.h"

namespace ombrel_cli::command {

// Offers the labels of the backend's get_commit_log_entries, in its order,
// in the full-screen fuzzy picker (prompt "Search commits: ") and returns
// the id of the accepted commit. Errors: VcsError when the log cannot be
// read; CommandError "no commits available for selection" (an empty log),
// "commit picker returned no selection", "no commit selected" (Esc),
// "commit picker failed: {}"; Interrupted for Control+C.
CliResult<std::string> select_commit(const VcsBackend& repo);

}  // namespace ombrel_cli::command
