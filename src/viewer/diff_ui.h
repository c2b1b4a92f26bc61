// `omb diff` without --json: picks pull-request mode, stacked mode or a
// local diff and runs the viewer.
#pragma once

#include <expected>
#include <memory>

#include "base/io_error.h"
#include "command/diff/diff_options.h"
#include "vcs/backend.h"

namespace ombrel_cli {

// In order: --detect-pr without --pr looks up the current branch's pull
// request; --pr, or a lone reference naming a pull request, reviews that
// pull request; --stacked steps through the commits of the range; anything
// else is the local diff. A failed detection or pull-request read, a
// stacked run without a range or without commits, and a failed commit
// listing end the process with status 1 after "error:" (bright red) and the
// message on standard error. Error: the viewer's terminal failure.
std::expected<void, IoError> run_diff_ui(DiffOptions options, std::unique_ptr<VcsBackend> backend);

}  // namespace ombrel_cli
