// The two sides of a local comparison.
#pragma once

#include <string>
#include <variant>

#include "command/diff/diff_options.h"
#include "vcs/backend.h"

namespace ombrel_cli {

// Which two sides a local diff shows; the texts are references handed to
// the VcsBackend as they are.
struct DiffRefs {
  // The working copy's parent against the files on disk.
  struct WorkingTree {
    friend bool operator==(const WorkingTree&, const WorkingTree&) = default;
  };
  // A commit against its parent.
  struct SingleCommit {
    std::string reference;
    friend bool operator==(const SingleCommit&, const SingleCommit&) = default;
  };
  // One commit's tree against another's.
  struct Range {
    std::string base;
    std::string head;
    friend bool operator==(const Range&, const Range&) = default;
  };
  // A commit against the files on disk.
  struct RangeWithWorkingTree {
    std::string base;
    friend bool operator==(const RangeWithWorkingTree&, const RangeWithWorkingTree&) = default;
  };

  std::variant<WorkingTree, SingleCommit, Range, RangeWithWorkingTree> sides;

  // From the options' references: none is the working tree, a single
  // reference one commit, A..B a range, A...B a range from the merge base of
  // A and B, A..- a range into the working tree. Never fails: when the merge
  // base cannot be found it writes "Warning: failed to find merge-base for
  // A...B: {error}. Using 'A' as base." and a line feed to standard error
  // and compares from A.
  static DiffRefs from_options(const DiffOptions& options, const VcsBackend& backend);

  friend bool operator==(const DiffRefs&, const DiffRefs&) = default;
};

}  // namespace ombrel_cli
