// `omb diff --json`: the unified diff text of what the options select.
#pragma once

#include <expected>
#include <string>

#include "command/diff/diff_options.h"
#include "vcs/backend.h"

namespace ombrel_cli {

// The text of, first match wins: the current branch's pull request
// (--detect-pr without --pr), the pull request of --pr or of a lone
// reference that names one; without --file, the repository's own patch text
// of a single commit, of A..B, or of A...B from the merge base; otherwise
// (the working tree, A..-, or any reference with --file) the local files
// rendered by render_unified. Error: the failure's text (a repository error
// shows as its display text). Reads references, pr, detect_pr, origin and
// file only.
std::expected<std::string, std::string> diff_to_unified(DiffOptions options,
                                                        const VcsBackend& backend);

// The same text handed to `sink` as it is made: the repository's patch text
// in pieces, or one local file's section at a time, so that a large diff is
// never held whole. A failure after pieces were handed on leaves the text
// cut short; once the sink refuses a piece nothing more is handed on and
// the result is an error whose text the sink's owner replaces with its own.
std::expected<void, std::string> write_unified(DiffOptions options, const VcsBackend& backend,
                                               const PatchSink& sink);

}  // namespace ombrel_cli
