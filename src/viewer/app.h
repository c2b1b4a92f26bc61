// The full-screen review viewer: start-up, the terminal, the event loop and
// its exits.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "command/diff/diff_options.h"
#include "command/diff/file_diff.h"
#include "ombrel/pr/pr_lookup.h"
#include "vcs/backend.h"
#include "viewer/state.h"

namespace ombrel_cli {

// The state a review starts with: the file tree, the first file (the
// --focus file when the diff has it), totals, title, stacked commits. The
// warning for a --focus file the diff lacks is written to `warnings`.
AppState initial_state(std::vector<FileDiff> files, const DiffOptions& options, const std::optional<PrInfo>& pr,
                       std::optional<std::vector<StackedCommitInfo>> stacked, std::string backend_name,
                       std::string& warnings);

// The title of a review: "PR #{} ({}...{})" for a pull request, else the
// references as typed ("{}..{}", "{}...{}", "{}..-" or the one reference).
std::optional<std::string> review_title(const DiffOptions& options, const std::optional<PrInfo>& pr);

// Runs the viewer over `files` until it is quit (nothing is printed) or
// the notes are sent (their Markdown and "\n" go to standard output). The
// screen goes to standard output when it is a terminal, else to /dev/tty.
// Error: a terminal failure, after the terminal was restored.
std::expected<void, IoError> run_app_internal(DiffOptions options, std::optional<PrInfo> pr,
                                              std::vector<FileDiff> files,
                                              std::optional<std::vector<StackedCommitInfo>> stacked,
                                              std::unique_ptr<VcsBackend> backend);

// A pull request's review: its files are loaded (a failure ends the
// process with status 1 after the loader's message), then the viewer runs.
std::expected<void, IoError> run_app_with_pr(DiffOptions options, PrInfo pr, std::unique_ptr<VcsBackend> backend);

}  // namespace ombrel_cli
