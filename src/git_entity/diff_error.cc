/*
 * Turns a DiffError into its fixed message and wraps it as a GitDiffError whose Cause repeats that
 * message as its source and reports "git_diff".
 */
#include "git_entity/diff_error.h"

namespace ombrel_cli {

std::string DiffError::message() const {
  switch (kind_) {
    case Kind::EmptyDiff: return staged_ ? "diff (staged) is empty" : "diff is empty";
    case Kind::EmptyDraftDiffs: return "diffs (both staged and unstaged) are empty";
  }
  return {};
}

OmbrelCliError cli_error(const DiffError& e) {
  return OmbrelCliError::git_diff({.message = e.message(), .source = e.message(), .telemetry_word = "git_diff"});
}

}  // namespace ombrel_cli
