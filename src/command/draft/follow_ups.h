// What `draft` does after the model answered: clean the answer into a
// branch name, check it with git, ask before creating, create and switch
// to the branch, or commit with the drafted message. Everything goes
// through the `git` program as a child process with an argument list;
// the repository is never touched directly.
//
// Failures are CommandError unless said otherwise.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace ombrel_cli::command::draft {

// The one non-empty line of the answer that is not a code fence ("```..."),
// after trimming; then stripped at both ends of backticks, double quotes,
// single quotes and white space (each once, in this order); then checked
// with validate_branch_name. Zero or several lines: "AI returned more than
// one line for the branch name".
CliResult<std::string> normalize_generated_branch_name(std::string_view answer);

// "" fails with "AI returned an empty branch name"; otherwise `git
// check-ref-format refs/heads/{name}` decides ("AI generated an invalid Git
// branch name: {}"; "failed to validate branch name: {}" when git cannot
// start).
CliResult<> validate_branch_name(std::string_view name);

// Writes `prompt`, reads one line, and again until the answer is known:
// empty (end of input included), "y" or "yes" (ASCII case ignored) is yes;
// "n" or "no" is no; anything else writes "Please answer yes or no.\n".
// IoError on a read or write failure or an answer that is not UTF-8.
CliResult<bool> confirm_create_with_io(std::string_view prompt, std::FILE* input, std::FILE* output);
// "Create branch '{}' [Y/n] " and "Create a commit [Y/n] " on standard
// input and output.
CliResult<bool> confirm_create_branch(std::string_view name);
CliResult<bool> confirm_create_commit();

// Validates the name, then: the current branch (symbolic-ref); when it is
// the name, --force detaches and deletes it; else an existing branch of
// the name (show-ref) is deleted with --force; without --force either case
// fails with "local branch '{}' already exists; rerun with --force to
// replace it". Then `git checkout -b {name}` and "Created and switched to
// branch {}\n" on standard output. Not atomic: a failure after a delete
// leaves the old branch deleted.
CliResult<> create_generated_branch(std::string_view name, bool force);

// `git commit --edit --message {message}` on the user's terminal; when
// GIT_EDITOR is unset and EDITOR is set and not empty, the child alone gets
// GIT_EDITOR=$EDITOR. Errors: "failed to run git commit: {}", "git commit
// failed with {exit status in words}".
CliResult<> commit_generated_message(const std::string& message);

// Runs git with `args` in `dir`, no input, output collected: "{context}:
// {system error}" when it cannot start, git_output_error when it fails.
CliResult<> run_git_in(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       std::string_view context);
// "{context}: {standard error, lossy UTF-8, trimmed}", or the context alone
// when that is empty.
OmbrelCliError git_output_error(std::string_view context, std::string_view stderr_bytes);

}  // namespace ombrel_cli::command::draft
