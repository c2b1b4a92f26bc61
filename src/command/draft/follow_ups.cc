/*
 * Carries out what draft does after the answer arrives, always by running git as a child process.
 * A branch name is cut to the single meaningful line of the answer and checked with
 * check-ref-format. The confirm functions prompt until they get yes or no. Branch creation detects
 * a conflicting current or existing branch, deletes it only under force and then runs checkout -b,
 * while a commit hands the message to git commit with an editor. Failed git runs become errors
 * through git_output_error, which appends git's trimmed standard error to a context.
 */
#include "command/draft/follow_ups.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "base/answer_excerpt.h"
#include "base/line_read.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "common/process.h"
#include "common/white_space.h"
#include "output/outside_text.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::command::draft {
namespace {

// Removes every leading and trailing c, not just one, so "``a``" becomes "a".
std::string_view strip_all(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string already_exists(std::string_view name) {
  return fmt::format("local branch '{}' already exists; rerun with --force to replace it", name);
}

// Runs a git query whose exit status 0 or 1 is the answer; other endings
// are failures of `context`.
CliResult<common::CapturedOutput> git_query(const std::filesystem::path& dir, std::vector<std::string> args,
                                    std::string_view context) {
  // Callers pass only git's subcommand and options; the program name is prepended here.
  args.insert(args.begin(), "git");
  auto ran = common::run_captured(common::ProcessSpec{.argv = std::move(args), .cwd = dir});
  if (!ran) return std::unexpected(OmbrelCliError::command(fmt::format("{}: {}", context, ran.error().message())));
  // Exit 1 answers "no" for symbolic-ref --quiet (HEAD not on a branch) and show-ref --verify
  // --quiet (no such ref), so callers read status.code themselves.
  if (ran->status.code != 0 && ran->status.code != 1) {
    return std::unexpected(git_output_error(context, ran->stderr_bytes));
  }
  return std::move(*ran);
}

}  // namespace

CliResult<std::string> normalize_generated_branch_name(std::string_view answer) {
  std::optional<std::string_view> only;
  size_t count = 0;
  size_t start = 0;
  // Using <= still examines the text after the last newline; after a trailing "\n", start equals
  // size and yields an empty line that is skipped.
  while (start <= answer.size()) {
    size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = common::trim(line);
    // Fence lines with a language tag such as "```text" are skipped too, so a name wrapped in a
    // code block counts as one line.
    if (line.empty() || line.starts_with("```")) continue;
    ++count;
    only = line;
  }
  // A blank answer leaves count at 0 and gets this same message.
  if (count != 1) return std::unexpected(OmbrelCliError::command("AI returned more than one line for the branch name"));
  // Backticks go before quotes, so in "\"`a`\"" the outer quotes shield the backticks and the
  // result is "`a`".
  std::string_view name = strip_all(*only, '`');
  name = strip_all(name, '"');
  name = strip_all(name, '\'');
  name = common::trim(name);
  if (auto valid = validate_branch_name(name); !valid) return std::unexpected(std::move(valid.error()));
  return std::string(name);
}

CliResult<> validate_branch_name(std::string_view name) {
  // Stripping can leave nothing, as with "``", and then git is not asked at all.
  if (name.empty()) return std::unexpected(OmbrelCliError::command("AI returned an empty branch name"));
  // The refs/heads/ prefix makes git judge the name as a full branch ref; a space or ".." makes it
  // exit non-zero.
  auto status = common::run_foreground(common::ProcessSpec{.argv = {"git", "check-ref-format", "refs/heads/" + std::string(name)}});
  if (!status) {
    return std::unexpected(
        OmbrelCliError::command(fmt::format("failed to validate branch name: {}", status.error().message())));
  }
  if (!status->success()) {
    return std::unexpected(
        OmbrelCliError::command(fmt::format("AI generated an invalid Git branch name: {}", answer_excerpt(name))));
  }
  return {};
}

CliResult<bool> confirm_create_with_io(std::string_view prompt, std::FILE* input, std::FILE* output) {
  auto write = [&](std::string_view text) { return write_stream(output, text); };
  while (true) {
    if (auto written = write(prompt); !written) return std::unexpected(std::move(written.error()));
    auto read = read_line_from(input);
    if (!read) return std::unexpected(OmbrelCliError::io(std::move(read.error())));
    const std::string& line = *read;
    // An invalid line ends the loop with an IoError instead of asking again.
    if (check_utf8(line)) {
      return std::unexpected(OmbrelCliError::io(IoError::custom("stream did not contain valid UTF-8")));
    }
    const std::string answer = common::ascii_lowercase(common::trim(line));
    // Empty means the default shown as capital Y; end of input also arrives here as empty, so the
    // loop cannot ask forever.
    if (answer.empty() || answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    if (auto written = write("Please answer yes or no.\n"); !written) return std::unexpected(std::move(written.error()));
  }
}

CliResult<bool> confirm_create_branch(std::string_view name) {
  // Only the branch prompt goes through outside_text_for, because it embeds the model's name; the
  // commit prompt is fixed text.
  return confirm_create_with_io(outside_text_for(STDOUT_FILENO, fmt::format("Create branch '{}' [Y/n] ", name)), stdin,
                                stdout);
}

CliResult<bool> confirm_create_commit() { return confirm_create_with_io("Create a commit [Y/n] ", stdin, stdout); }

OmbrelCliError git_output_error(std::string_view context, std::string_view stderr_bytes) {
  const std::string text = to_utf8_lossy(stderr_bytes);
  const std::string_view trimmed = common::trim(text);
  if (trimmed.empty()) return OmbrelCliError::command(std::string(context));
  return OmbrelCliError::command(fmt::format("{}: {}", context, trimmed));
}

CliResult<> run_git_in(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       std::string_view context) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = common::run_captured(common::ProcessSpec{.argv = std::move(argv), .cwd = dir});
  if (!ran) return std::unexpected(OmbrelCliError::command(fmt::format("{}: {}", context, ran.error().message())));
  if (!ran->status.success()) return std::unexpected(git_output_error(context, ran->stderr_bytes));
  return {};
}

CliResult<> create_generated_branch(std::string_view name, bool force) {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  if (error) return std::unexpected(OmbrelCliError::io(IoError::from_os(error.value())));
  if (auto valid = validate_branch_name(name); !valid) return std::unexpected(std::move(valid.error()));
  const std::string branch(name);

  // Exit 1 means HEAD is detached, so no current branch can conflict and only the show-ref check
  // below applies.
  auto current = git_query(dir, {"symbolic-ref", "--quiet", "--short", "HEAD"}, "failed to inspect the current branch");
  if (!current) return std::unexpected(std::move(current.error()));
  bool replace = false;
  if (current->status.code == 0) {
    if (auto bad = check_utf8(current->stdout_bytes)) {
      return std::unexpected(OmbrelCliError::utf8(std::move(current->stdout_bytes), *bad));
    }
    // HEAD is detached before the delete because git refuses to delete the checked-out branch;
    // replace then skips show-ref, as the branch is known to exist.
    if (common::trim(current->stdout_bytes) == name) {
      if (!force) return std::unexpected(OmbrelCliError::command(already_exists(name)));
      if (auto done = run_git_in(dir, {"checkout", "--detach"}, "failed to detach from the conflicting branch");
          !done) {
        return done;
      }
      replace = true;
    }
  }
  if (!replace) {
    auto exists = git_query(dir, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch},
                            "failed to inspect local branches");
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (exists->status.code == 0) {
      if (!force) return std::unexpected(OmbrelCliError::command(already_exists(name)));
      replace = true;
    }
  }
  if (replace) {
    // The "--" keeps the name from being read as an option.
    if (auto done = run_git_in(dir, {"branch", "-D", "--", branch}, "failed to delete the conflicting branch"); !done) {
      return done;
    }
  }
  if (auto done = run_git_in(dir, {"checkout", "-b", branch}, "failed to create the generated branch"); !done) {
    return done;
  }
  return write_stdout(outside_text_for(STDOUT_FILENO, fmt::format("Created and switched to branch {}\n", name)));
}

CliResult<> commit_generated_message(const std::string& message) {
  common::ProcessSpec spec{.argv = {"git", "commit", "--edit", "--message", message}};
  const char* editor = std::getenv("EDITOR");
  // A GIT_EDITOR already set wins; only the child's environment changes.
  if (std::getenv("GIT_EDITOR") == nullptr && editor != nullptr && *editor != '\0') {
    spec.env_set.emplace_back("GIT_EDITOR", editor);
  }
  auto status = common::run_foreground(spec);
  if (!status) {
    return std::unexpected(OmbrelCliError::command(fmt::format("failed to run git commit: {}", status.error().message())));
  }
  if (!status->success()) {
    return std::unexpected(
        OmbrelCliError::command(fmt::format("git commit failed with {}", common::describe_exit_status(*status))));
  }
  return {};
}

}  // namespace ombrel_cli::command::draft
