// The error of building the diff that the AI commands work on.
#pragma once

#include <string>

#include "error.h"

namespace ombrel_cli {

class DiffError {
 public:
  enum class Kind { EmptyDiff, EmptyDraftDiffs };

  // "diff is empty", or "diff (staged) is empty" when `staged`.
  static DiffError empty_diff(bool staged) { return DiffError(Kind::EmptyDiff, staged); }
  // "diffs (both staged and unstaged) are empty"
  static DiffError empty_draft_diffs() { return DiffError(Kind::EmptyDraftDiffs, false); }

  Kind kind() const { return kind_; }
  bool staged() const { return staged_; }
  std::string message() const;

 private:
  DiffError(Kind k, bool staged) : kind_(k), staged_(staged) {}
  Kind kind_;
  bool staged_;
};

// The client's error of kind GitDiffError that carries `e`.
OmbrelCliError cli_error(const DiffError& e);

}  // namespace ombrel_cli
