// What an AI request is about: one commit, or a diff (the working tree's,
// or a range's, which also stands for a pull request and for a range that
// runs on into the working tree). Diff texts are unified diffs as the
// repository or the platform gave them, carried whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"
#include "grammar/commit_reference.h"
#include "vcs/backend.h"

namespace ombrel_cli::git_entity {

struct Commit {
  std::string id;
  std::string message;
  std::string diff;  // against the parent
  std::string author_name;
  std::string author_email;
  std::string date;

  // Moves the commit over; the author text "name <email>" is split at its
  // first " <" (the e-mail loses every trailing ">"); without " <" it is all
  // name and the e-mail is empty.
  static Commit from_commit_info(CommitInfo info);

  friend bool operator==(const Commit&, const Commit&) = default;
};

struct WorkingTreeDiff {
  std::string diff;
  bool staged = false;
  friend bool operator==(const WorkingTreeDiff&, const WorkingTreeDiff&) = default;
};

// A range "from" -> "to"; `to` is "pull request" for a pull request (then
// `from` is the reference as typed) and "working tree" for "A..-".
struct RangeDiff {
  std::string from;
  std::string to;
  std::string diff;
  friend bool operator==(const RangeDiff&, const RangeDiff&) = default;
};

using Diff = std::variant<WorkingTreeDiff, RangeDiff>;
using GitEntity = std::variant<Commit, Diff>;

// The diff `draft` works on: the staged text when not empty, else the
// unstaged one (staged false); both empty: GitDiffError EmptyDraftDiffs.
CliResult<Diff> diff_from_draft_diffs(std::string staged, std::string unstaged);

// The entity of one resolved reference (none: the working tree):
//   none            get_working_tree_diff(staged); "" is EmptyDiff(staged)
//   A..B, A...B     get_range_diff (merge base for three dots); "" is EmptyDiff
//   A..-            the range A..working_copy_parent_ref() followed directly
//                   by the unstaged diff, a read error of either counting as
//                   ""; both "" is EmptyDiff; `to` is "working tree"
//   a pull request  fetch_pr_unified_diff (its error text as CommandError);
//                   "" is EmptyDiff
//   "-"             all of standard input, trimmed, announced on standard
//                   error as "Reading commit SHA from stdin: '{}'", then as
//                   any other single reference
//   other single    get_commit; an empty diff is accepted
// Repository errors are VcsError; a standard-input error IoError.
CliResult<GitEntity> build_git_entity_from_reference(const std::optional<commit_reference::CommitReference>& reference,
                                                     bool staged, const std::optional<std::string>& origin,
                                                     const VcsBackend& backend);

// The header shown above an answer; `provider` is the provider's text form:
//   Commit:       "# Entity: Commit\n# Provider: {}\n`commit {id}` | {name} <{email}> | {date}\n\n{message}\n-----"
//   RangeDiff:    "# Entity: Range\n`{from}` -> `{to}`\n# Provider: {}\n"
//   WorkingTree:  "# Entity: Working Tree Diff[ (staged)]\n# Provider: {}"
std::string format_static_details(const GitEntity& entity, std::string_view provider);

}  // namespace ombrel_cli::git_entity
