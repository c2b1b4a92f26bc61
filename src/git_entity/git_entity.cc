/*
 * Resolves what the AI commands work on into a GitEntity (a commit, a range diff or a working-tree
 * diff) and formats a header for it. build_git_entity_from_reference chooses the source by the
 * kind of reference and asks the VcsBackend for the diff or commit. Backend failures become
 * VcsError, and empty diffs become DiffError-backed errors. A pull request reference is fetched
 * instead of looked up in the repository.
 */
#include "git_entity/git_entity.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "base/text_input.h"
#include "common/white_space.h"
#include "git_entity/diff_error.h"
#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/pr_lookup.h"
#include "output/outside_text.h"

namespace ombrel_cli::git_entity {
namespace {

// A backend failure outranks emptiness: only a successful but empty diff gives the empty-diff
// error, labelled staged or not as `staged` says.
CliResult<std::string> non_empty_diff(std::expected<std::string, VcsError> diff, bool staged) {
  if (!diff) return std::unexpected(OmbrelCliError::vcs(std::move(diff.error())));
  if (diff->empty()) return std::unexpected(cli_error(DiffError::empty_diff(staged)));
  return std::move(*diff);
}

// Pull request input is tried before the repository, so text that parse_pr_input accepts never
// reaches get_commit. A fetch failure arrives as a string and becomes a CommandError.
CliResult<GitEntity> single_entity(const std::string& typed, const std::optional<std::string>& origin,
                                   const VcsBackend& backend) {
  if (parse_pr_input(typed)) {
    auto diff = fetch_pr_unified_diff(typed, origin);
    if (!diff) return std::unexpected(OmbrelCliError::command(std::move(diff.error())));
    if (diff->empty()) return std::unexpected(cli_error(DiffError::empty_diff(false)));
    return Diff(RangeDiff{typed, "pull request", std::move(*diff)});
  }
  std::string reference = typed;
  // "-" means the reference is read from standard input, trimmed of white space, and echoed to
  // standard error so the user sees which value was used.
  if (typed == "-") {
    auto input = read_stdin_text();
    if (!input) return std::unexpected(OmbrelCliError::io(std::move(input.error())));
    reference = std::string(common::trim(*input));
    const std::string echo =
        outside_text_for(STDERR_FILENO, fmt::format("Reading commit SHA from stdin: '{}'\n", reference));
    (void)!std::fwrite(echo.data(), 1, echo.size(), stderr);
  }
  auto info = backend.get_commit(reference);
  if (!info) return std::unexpected(OmbrelCliError::vcs(std::move(info.error())));
  return Commit::from_commit_info(std::move(*info));
}

}  // namespace

// Splits the author at the first " <": "X <y>" gives name "X" and email "y". Every trailing ">" is
// dropped, and an author without " <" becomes the whole name with an empty email.
Commit Commit::from_commit_info(CommitInfo info) {
  Commit commit{std::move(info.id), std::move(info.message), std::move(info.diff), {}, {}, std::move(info.date)};
  const size_t open = info.author.find(" <");
  if (open == std::string::npos) {
    commit.author_name = std::move(info.author);
    return commit;
  }
  commit.author_name = info.author.substr(0, open);
  std::string_view email = std::string_view(info.author).substr(open + 2);
  while (email.ends_with('>')) email.remove_suffix(1);
  commit.author_email = email;
  return commit;
}

// Staged changes win: the unstaged diff is used only when the staged one is empty, and both empty
// gives the draft-diffs error.
CliResult<Diff> diff_from_draft_diffs(std::string staged, std::string unstaged) {
  if (!staged.empty()) return WorkingTreeDiff{std::move(staged), true};
  if (!unstaged.empty()) return WorkingTreeDiff{std::move(unstaged), false};
  return std::unexpected(cli_error(DiffError::empty_draft_diffs()));
}

CliResult<GitEntity> build_git_entity_from_reference(const std::optional<commit_reference::CommitReference>& reference,
                                                     bool staged, const std::optional<std::string>& origin,
                                                     const VcsBackend& backend) {
  namespace ref = commit_reference;
  // With no reference, the working-tree diff is used, staged or not as `staged` says.
  if (!reference) {
    auto diff = non_empty_diff(backend.get_working_tree_diff(staged), staged);
    if (!diff) return std::unexpected(std::move(diff.error()));
    return Diff(WorkingTreeDiff{std::move(*diff), staged});
  }
  auto range = [&](const std::string& from, const std::string& to, bool merge_base) -> CliResult<GitEntity> {
    auto diff = non_empty_diff(backend.get_range_diff(from, to, merge_base), false);
    if (!diff) return std::unexpected(std::move(diff.error()));
    return Diff(RangeDiff{from, to, std::move(*diff)});
  };
  return std::visit(
      Overloaded{
          [&](const ref::Single& single) { return single_entity(single.reference, origin, backend); },
          [&](const ref::Range& r) { return range(r.from, r.to, false); },
          [&](const ref::MergeBaseRange& r) { return range(r.from, r.to, true); },
          [&](const ref::RangeWithWorkingTree& r) -> CliResult<GitEntity> {
            // Backend failures here are read as empty text, so this case fails only when the range
            // diff and the unstaged working-tree diff together yield nothing.
            std::string diff = backend.get_range_diff(r.from, backend.working_copy_parent_ref(), false).value_or("");
            diff += backend.get_working_tree_diff(false).value_or("");
            if (diff.empty()) return std::unexpected(cli_error(DiffError::empty_diff(false)));
            return Diff(RangeDiff{r.from, "working tree", std::move(diff)});
          },
      },
      *reference);
}

// The commit header carries id, author, date and message. A range header shows both ends, and a
// working-tree header notes whether the diff is staged.
std::string format_static_details(const GitEntity& entity, std::string_view provider) {
  return std::visit(
      Overloaded{
          [&](const Commit& c) {
            return fmt::format("# Entity: Commit\n# Provider: {}\n`commit {}` | {} <{}> | {}\n\n{}\n-----", provider,
                               c.id, c.author_name, c.author_email, c.date, c.message);
          },
          [&](const Diff& diff) {
            if (const auto* range = std::get_if<RangeDiff>(&diff)) {
              return fmt::format("# Entity: Range\n`{}` -> `{}`\n# Provider: {}\n", range->from, range->to, provider);
            }
            const bool staged = std::get<WorkingTreeDiff>(diff).staged;
            return fmt::format("# Entity: Working Tree Diff{}\n# Provider: {}", staged ? " (staged)" : "", provider);
          },
      },
      entity);
}

}  // namespace ombrel_cli::git_entity
