/*
 * Implements the engine's calls to child processes over the common process runner. spec_of turns
 * an argv, a directory and a ChildEnv into a ProcessSpec. spawn_child starts that spec with the
 * caller's descriptors, while run_child runs it with its input and captures its output. Runner
 * errors reach callers through process_error_code. Wait statuses stay as the raw waitpid word,
 * which success and exit_status_text decode.
 */
#include "util/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <array>
#include <fmt/format.h>
#include <string_view>

#include "common/process.h"
#include "common/process_refusal.h"
#include "common/unique_fd.h"
#include "util/last_error.h"

namespace vz_lib {
namespace {

// git's repository-local variables, as `git rev-parse --local-env-vars`
// lists them; without GIT_CONFIG_COUNT the GIT_CONFIG_KEY_n and
// GIT_CONFIG_VALUE_n pairs are not read.
constexpr std::array<std::string_view, 16> kGitRepoVars = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG",      "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",             "GIT_DIR",         "GIT_WORK_TREE",         "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",                   "GIT_INDEX_FILE",  "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",                       "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
};

// An empty dir leaves cwd unset, so the child keeps the current directory. kWithoutGitRepoVars
// removes every name in kGitRepoVars from the child's environment; kInherited removes none.
common::ProcessSpec spec_of(std::span<const std::string> argv, ChildEnv env, const std::string& dir) {
  common::ProcessSpec spec{.argv = {argv.begin(), argv.end()}};
  if (!dir.empty()) spec.cwd = dir;
  if (env == ChildEnv::kWithoutGitRepoVars) spec.env_remove.assign(kGitRepoVars.begin(), kGitRepoVars.end());
  return spec;
}

}  // namespace

// A child that died of a signal is never a success, since WIFEXITED is false for it.
bool ChildOutput::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string exit_status_text(int wait_status) {
  // A status that is neither an exit nor a signal death, such as a stop, is shown as its raw
  // number instead of being passed to describe_exit_status.
  if (!WIFEXITED(wait_status) && !WIFSIGNALED(wait_status)) return fmt::format("unknown wait status: {}", wait_status);
  return common::describe_exit_status(common::exit_status_of(wait_status));
}

std::expected<pid_t, std::error_code> spawn_child(std::span<const std::string> argv, const SpawnOptions& options) {
  common::UniqueFd null;
  int stderr_fd = options.stderr_fd;
  // /dev/null takes the place of any stderr_fd given. The descriptor is opened close-on-exec and
  // is held by null until spawn_child returns.
  if (options.stderr_to_null) {
    null = common::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // A failed open reports its errno through last_error.
    if (!null.open()) return std::unexpected(last_error());
    stderr_fd = null.get();
  }
  auto pid = common::spawn_with_stdio(spec_of(argv, options.env, options.dir),
                                      common::ChildStdio{options.stdin_fd, options.stdout_fd, stderr_fd});
  if (!pid) return std::unexpected(common::process_error_code(pid.error()));
  return *pid;
}

std::expected<int, std::error_code> wait_child(pid_t pid) {
  auto status = common::wait_for_exit(pid);
  if (!status) return std::unexpected(common::process_error_code(status.error()));
  return status->wait_status;
}

std::expected<ChildOutput, std::error_code> run_child(std::span<const std::string> argv, std::string_view input,
                                                      ChildEnv env) {
  // run_child never changes directory; the child runs in the current one.
  common::ProcessSpec spec = spec_of(argv, env, {});
  spec.stdin_bytes = std::string(input);
  auto captured = common::run_captured(spec);
  if (!captured) return std::unexpected(common::process_error_code(captured.error()));
  ChildOutput result;
  result.wait_status = captured->status.wait_status;
  result.stdout_bytes = std::move(captured->stdout_bytes);
  result.stderr_bytes = std::move(captured->stderr_bytes);
  // Input cut short shows up as EPIPE in write_error, while the call still succeeds with the wait
  // status and whatever output was read.
  if (captured->input_cut_short) result.write_error = std::make_error_code(std::errc::broken_pipe);
  return result;
}

}  // namespace vz_lib
