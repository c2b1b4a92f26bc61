/*
 * Chooses how `omb diff` loads a review and hands it to the viewer. A detected or named pull
 * request goes through run_app_with_pr behind a spinner, a stacked range opens on its first
 * commit, and anything else loads the local diff. Fatal problems end the process through fail_with
 * or spinner_failed instead of being returned.
 */
#include "viewer/diff_ui.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "command/diff/local_diffs.h"
#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/pr_lookup.h"
#include "output/outside_text.h"
#include "term/spinner.h"
#include "viewer/app.h"

namespace ombrel_cli {
namespace {

namespace cr = commit_reference;

// Standard output is flushed first so anything already printed appears before the error; _Exit
// then ends the process without running destructors or exit handlers.
[[noreturn]] void fail_with(std::string_view message) {
  std::fflush(stdout);
  std::fputs(fmt::format("\x1b[91merror:\x1b[0m {}\n", outside_text_for(STDERR_FILENO, message)).c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// Ends a spinner with the failure; the message also goes to standard error
// when the spinner draws nothing (standard output is no terminal), so no
// failure is silent.
[[noreturn]] void spinner_failed(Spinner& spinner, std::string_view message) {
  const bool drawn = spinner.drawing();
  spinner.fail(message);
  if (drawn) {
    std::fflush(stdout);
    std::_Exit(1);
  }
  fail_with(message);
}

// Names owner/repo#number when the parsed input has both an owner and a repo, else just #number;
// input that does not parse gets a generic label.
std::string fetching_text(std::string_view reference) {
  const auto parsed = parse_pr_input(reference);
  if (!parsed) return "Fetching PR";
  if (parsed->owner && parsed->repo) return fmt::format("Fetching PR {}/{}#{}", *parsed->owner, *parsed->repo, parsed->number);
  return fmt::format("Fetching PR #{}", parsed->number);
}

std::expected<void, IoError> review_pr(DiffOptions options, std::string reference,
                                       std::unique_ptr<VcsBackend> backend) {
  Spinner spinner(stdout, fetching_text(reference));
  auto pr = fetch_pr_info(reference, options.origin);
  if (!pr) spinner_failed(spinner, pr.error());
  // The spinner is finished before run_app_with_pr loads the files and starts the viewer.
  spinner.succeed("Fetched PR metadata");
  return run_app_with_pr(std::move(options), std::move(*pr), std::move(backend));
}

}  // namespace

std::expected<void, IoError> run_diff_ui(DiffOptions options, std::unique_ptr<VcsBackend> backend) {
  // Detection runs only when --pr is unset; the detected number then takes the --pr path below.
  if (options.detect_pr && !options.pr) {
    Spinner spinner(stdout, "Detecting PR for current branch");
    auto number = detect_current_branch_pr();
    if (!number) spinner_failed(spinner, number.error());
    spinner.succeed(fmt::format("Detected PR #{}", *number));
    options.pr = *number;
  }
  if (options.pr) {
    std::string reference = *options.pr;
    return review_pr(std::move(options), std::move(reference), std::move(backend));
  }
  if (options.references) {
    // A lone reference that parses as pull-request input wins over --stacked and over the local
    // diff.
    if (const auto* single = std::get_if<cr::Single>(&*options.references); single && parse_pr_input(single->reference)) {
      std::string reference = single->reference;
      return review_pr(std::move(options), std::move(reference), std::move(backend));
    }
  }
  if (options.stacked) {
    std::string from;
    std::string to;
    // A Range is used as given; a MergeBaseRange starts at the merge base of its two ends, or at
    // its `from` when no merge base is returned.
    if (const auto* range = options.references ? std::get_if<cr::Range>(&*options.references) : nullptr) {
      from = range->from;
      to = range->to;
    } else if (const auto* mb = options.references ? std::get_if<cr::MergeBaseRange>(&*options.references) : nullptr) {
      auto base = backend->get_merge_base(mb->from, mb->to);
      from = base ? *base : mb->from;
      to = mb->to;
    } else {
      // fail_with never returns, so from and to are always set when the commit listing below runs.
      fail_with("--stacked requires a range (e.g., main..feature)");
    }
    auto commits = backend->get_commits_in_range(from, to);
    if (!commits) fail_with(commits.error().message());
    if (commits->empty()) fail_with(fmt::format("No commits found in range {}..{}", from, to));
    // The viewer opens on the first listed commit, filtered by options.file, and the whole list is
    // passed along as the stacked commits.
    auto files = load_single_commit_diffs(commits->front().id, options.file, *backend);
    if (!files) fail_with(files.error().message());
    return run_app_internal(std::move(options), std::nullopt, std::move(*files), std::move(*commits),
                            std::move(backend));
  }
  auto files = load_file_diffs(options, *backend);
  if (!files) fail_with(files.error().message());
  return run_app_internal(std::move(options), std::nullopt, std::move(*files), std::nullopt, std::move(backend));
}

}  // namespace ombrel_cli
