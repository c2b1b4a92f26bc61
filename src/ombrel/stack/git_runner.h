// The small `git` runner of the stack commands: output captured and never
// shown, no standard input, the caller blocked until git exits. A failed
// command becomes an error that names it by a label ("git checkout feat")
// and carries git's own explanation.
#pragma once

#include <string>
#include <string_view>

#include "common/process.h"
#include "error.h"

namespace ombrel_cli::ombrel {

// `git a b c`; its standard output trimmed (valid UTF-8, else Utf8Error).
// CommandError "failed to run git: {}" when git cannot be started; when git
// fails, CommandError whose whole text is git's trimmed standard error
// (possibly empty).
CliResult<std::string> git_output(std::string_view a, std::string_view b, std::string_view c);

// Runs `command` with its output captured. CommandError "failed to run
// {label}: {}" when it cannot be started; "{label} failed: {detail}" when it
// fails, the detail being the trimmed standard error, else the trimmed
// standard output, else "command exited unsuccessfully".
CliResult<> run_git_status(const common::ProcessSpec& command, std::string_view label);

// `git args...` as a runner command.
common::ProcessSpec git_command(std::initializer_list<std::string_view> args);

// Nothing when refs/heads/{branch} exists; else the branch is fetched from
// `origin` into the local branch of that name (the refspec spelled out in
// full, branch_refspec; label "git fetch origin {branch}:{branch}").
// CommandError "failed to run git: {}" when the check cannot be started.
// Callers check a name that came from the server first
// (check_server_branch_name).
CliResult<> ensure_branch_available(std::string_view branch);

// ensure_branch_available, then the branch is checked out (label
// "git checkout {branch}"). The branch name always reaches git after its
// end-of-options marker, never as an option.
CliResult<> checkout_branch(std::string_view branch);

}  // namespace ombrel_cli::ombrel
