// `omb diff --json` as the end-to-end tests read it: the unified text of a
// run, and the paths that text names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/omb_runner.h"

namespace ombrel_cli::testing {

// The "diff" member of what `omb diff --json ARGS...` prints in `cwd`; a run
// that does not exit with 0 fails the test and gives "".
std::string omb_diff_json_text(const OmbRunner& omb, std::vector<std::string> args, const std::filesystem::path& cwd);

// The paths of a unified text's "diff --git a/P b/P" lines, sorted.
std::vector<std::string> diff_paths(const std::string& text);

}  // namespace ombrel_cli::testing
