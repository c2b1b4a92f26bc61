// The engine's one door to outside programs (the signing programs, the git
// program), in the engine's terms (error codes, wait status words, the git
// variables a child is started without) over the lower library's process
// runner (common/process.h), which starts every child of both products:
// argv without a shell, looked up in PATH. Every child gets default
// signal dispositions and an empty signal mask. run_child feeds standard
// input while standard output and error are drained, so that a program
// writing more than a pipe buffer before it reads cannot hang the engine, and
// a program that closes its input early gives a write error instead of a
// signal; spawn_child and wait_child serve children that talk to the engine
// at length or keep the process's own streams.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vz_lib {

struct ChildOutput {
  int wait_status = 0;  // as waitpid gives it
  std::string stdout_bytes;
  std::string stderr_bytes;
  // Why the input could not be written whole (EPIPE when the program closed
  // its input), or none.
  std::optional<std::error_code> write_error;

  bool success() const;
};

// Which of the process's environment a child is given.
enum class ChildEnv {
  kInherited,  // all of it
  // All but the variables through which git finds its repository, work tree,
  // index, object directories, namespace and command-line configuration
  // (git's own list, `git rev-parse --local-env-vars`): a git program the
  // engine starts names its repository itself (--git-dir, -C), and a GIT_DIR
  // or GIT_OBJECT_DIRECTORY the user's shell exports would make it read or
  // write another one. Identity, editor and the like stay.
  kWithoutGitRepoVars,
};

// How a child started by spawn_child is set up: the descriptors it gets as
// standard input, output and error (-1: the process's own; the parent keeps
// its copies), standard error sent to /dev/null instead, the directory it
// runs in (empty: the current one) and its environment.
struct SpawnOptions {
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool stderr_to_null = false;
  std::string dir;
  ChildEnv env = ChildEnv::kInherited;
};

// The errors below are those of the process runner as error codes
// (common/process_refusal.h): an operating-system error keeps its number;
// a refusal of the runner (no program, a NUL byte in an argument, path or
// variable) keeps its text and compares equal to std::errc::invalid_argument.

// Starts argv[0] (looked up in PATH): its process id, or the error of
// starting it. The caller waits for it with wait_child.
std::expected<pid_t, std::error_code> spawn_child(std::span<const std::string> argv, const SpawnOptions& options);

// Waits for the child to end (through interruptions): its wait status, or
// the error of waiting.
std::expected<int, std::error_code> wait_child(pid_t pid);

// Runs argv[0] (looked up in PATH) with `input` on its standard input and
// `env` as its environment, and waits for it. Fails with the error of
// starting it, of draining its output or of waiting for it.
std::expected<ChildOutput, std::error_code> run_child(std::span<const std::string> argv, std::string_view input,
                                                      ChildEnv env = ChildEnv::kInherited);

// The exit status in words: "exit status: 1", "signal: 9 (SIGKILL)", with
// " (core dumped)" when a core was written.
std::string exit_status_text(int wait_status);

}  // namespace vz_lib
