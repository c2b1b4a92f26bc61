/*
 * Runs the git commands of the stack workflow and turns their failures into OmbrelCliError values.
 * git_command builds the argument list, and git_output and run_git_status run it through
 * common::run_captured, telling a git that could not start apart from one that exited with
 * failure. ensure_branch_available checks for the local branch first and fetches from origin only
 * when that check fails. checkout_branch calls it before switching, so the switch only runs on a
 * branch that exists locally or was just fetched.
 */
#include "ombrel/stack/git_runner.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "common/white_space.h"
#include "ombrel/shared/branch_name.h"

namespace ombrel_cli::ombrel {
namespace {

// Used only when the process could not be started at all; a git that ran and exited with failure
// takes the other error paths.
OmbrelCliError git_not_started(const IoError& error) {
  return OmbrelCliError::command(fmt::format("failed to run git: {}", error.message()));
}

// The captured bytes are converted with to_utf8_lossy before trimming, so a message can be built
// from output that is not valid UTF-8.
std::string trimmed_lossy(std::string_view bytes) { return std::string(common::trim(to_utf8_lossy(bytes))); }

}  // namespace

// Each argument is copied as given, with no quoting or filtering; the test shows "-x:-x" passing
// through unchanged.
common::ProcessSpec git_command(std::initializer_list<std::string_view> args) {
  common::ProcessSpec spec;
  spec.argv.emplace_back("git");
  for (std::string_view arg : args) spec.argv.emplace_back(arg);
  return spec;
}

CliResult<std::string> git_output(std::string_view a, std::string_view b, std::string_view c) {
  auto output = common::run_captured(git_command({a, b, c}));
  if (!output) return std::unexpected(git_not_started(output.error()));
  // No label and no fallback text here, so the message is empty when git fails without writing to
  // standard error.
  if (!output->status.success()) return std::unexpected(OmbrelCliError::command(trimmed_lossy(output->stderr_bytes)));
  // Standard output is checked before trimming, and invalid bytes are returned raw with what
  // check_utf8 reported rather than converted lossily.
  if (auto bad = check_utf8(output->stdout_bytes)) {
    return std::unexpected(OmbrelCliError::utf8(std::move(output->stdout_bytes), *bad));
  }
  // Trimming drops the newline git prints after values such as a commit subject.
  return std::string(common::trim(output->stdout_bytes));
}

CliResult<> run_git_status(const common::ProcessSpec& command, std::string_view label) {
  auto output = common::run_captured(command);
  if (!output) {
    return std::unexpected(OmbrelCliError::command(fmt::format("failed to run {}: {}", label, output.error().message())));
  }
  if (output->status.success()) return {};
  // The detail falls back in turn; for example, standard error "   " trims to empty, and with no
  // standard output the text becomes "command exited unsuccessfully".
  std::string detail = trimmed_lossy(output->stderr_bytes);
  if (detail.empty()) detail = trimmed_lossy(output->stdout_bytes);
  if (detail.empty()) detail = "command exited unsuccessfully";
  return std::unexpected(OmbrelCliError::command(fmt::format("{} failed: {}", label, detail)));
}

CliResult<> ensure_branch_available(std::string_view branch) {
  // The full ref name makes rev-parse look only at the local branch, not at a tag or remote ref
  // with the same short name.
  const std::string ref = fmt::format("refs/heads/{}", branch);
  auto check = common::run_captured(git_command({"rev-parse", "--verify", ref}));
  if (!check) return std::unexpected(git_not_started(check.error()));
  // Any non-zero exit of rev-parse counts as the branch being missing, not as an error, and its
  // output is dropped.
  if (check->status.success()) return {};
  // --end-of-options keeps a branch name that starts with "-" from being read as a fetch option.
  return run_git_status(git_command({"fetch", "--end-of-options", "origin", branch_refspec(branch)}),
                        fmt::format("git fetch origin {0}:{0}", branch));
}

CliResult<> checkout_branch(std::string_view branch) {
  // A failed check or fetch is returned unchanged, so nothing is switched when the branch cannot
  // be obtained.
  if (auto available = ensure_branch_available(branch); !available) return available;
  // `git checkout --end-of-options NAME` would read NAME as a path; the local
  // branch exists by now, so switching to it is the same move.
  return run_git_status(git_command({"switch", "--end-of-options", branch}), fmt::format("git checkout {}", branch));
}

}  // namespace ombrel_cli::ombrel
