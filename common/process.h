// The one way both products start other programs (the client's git,
// editors, agents and package managers; the engine's git and signing
// programs): posix_spawnp, never a shell, with every descriptor we create
// marked close-on-exec so nothing leaks into a child that another thread
// happens to start at the same moment. "The parent" below is the process
// that starts the child.
//
// Children always begin with default dispositions for every signal and an
// empty signal mask, whatever the parent itself ignores or blocks (omb
// ignores SIGPIPE; a child must still die of it, as `git log | head`
// expects).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "common/unique_fd.h"

namespace common {

// What to run and in which surroundings.
struct ProcessSpec {
  // Program and arguments as raw bytes (no encoding is assumed). argv[0] is
  // looked up on the PATH of the parent's own environment (not on a PATH given in
  // `env_set`) unless it contains a slash; it must not be empty.
  std::vector<std::string> argv{};
  // The file to execute when it is not argv[0] (argv[0] is then only the
  // name the child sees); looked up the same way.
  std::optional<std::filesystem::path> program{};
  // Working directory of the child; the parent's own when absent. A relative argv[0]
  // with a slash is resolved from here.
  std::optional<std::filesystem::path> cwd{};
  // Start from an empty environment instead of a copy of the parent's.
  bool clear_env = false;
  // Variables set for the child only, as (name, value); later entries win.
  std::vector<std::pair<std::string, std::string>> env_set{};
  // Variables removed for the child only (applied before `env_set`).
  std::vector<std::string> env_remove{};
  // Start the child in a session of its own, so that it has no controlling
  // terminal (opening /dev/tty fails) and terminal signals never reach it.
  bool new_session = false;
  // Start the child as the leader of a process group of its own (its group
  // id is its process id), so that the terminal's Ctrl-C reaches only the parent.
  bool new_process_group = false;
  // Bytes fed to the child's standard input, after which it sees end of
  // input. Absent: run_captured gives /dev/null, run_foreground passes the
  // parent's own standard input. A child that stops reading early is not an
  // error (run_captured says so in `input_cut_short`).
  std::optional<std::string> stdin_bytes{};
  // run_captured only: when the child has not exited and closed its output
  // this long after it started, it is killed (SIGKILL) and reaped, and the
  // run fails with ETIMEDOUT ("Connection timed out (os error 110)").
  std::optional<std::chrono::milliseconds> time_limit{};
};

// How a child ended: exactly one of `code` and `signal` is set.
struct ExitStatus {
  std::optional<int> code{};    // exit status of a child that exited
  std::optional<int> signal{};  // the signal that ended it otherwise
  bool core_dumped = false;     // with `signal`: the child left a core dump
  int wait_status = 0;          // the status word as waitpid gave it

  bool success() const { return code == 0; }
};

// The status a child's wait status word describes.
ExitStatus exit_status_of(int wait_status);

// How a child ended, in words: "exit status: 1", "signal: 9 (SIGKILL)",
// "signal: 6 (SIGABRT) (core dumped)" (a signal without a known name is
// "signal: 77").
std::string describe_exit_status(const ExitStatus& status);

// The two output streams of a child, collected whole, and how it ended.
struct CapturedOutput {
  std::string stdout_bytes{};
  std::string stderr_bytes{};
  ExitStatus status{};
  // The child closed its standard input before it had taken all of
  // stdin_bytes (writing the rest gave EPIPE).
  bool input_cut_short = false;
};

// Runs the child to completion with its standard output and standard error
// captured (both drained together, alongside the stdin feed, so a child that
// writes megabytes to both streams never stalls). Returns once the child has
// exited and both streams are closed (a grandchild that keeps them open keeps
// this waiting).
// Fails with the operating system's error (IoError::from_os, e.g. "No such
// file or directory (os error 2)") when the program cannot be started, the
// working directory cannot be entered, or a pipe cannot be made.
std::expected<CapturedOutput, IoError> run_captured(const ProcessSpec& spec);

// Runs the child with the parent's standard streams (the terminal, usually) and
// waits for it. Failures as for run_captured.
std::expected<ExitStatus, IoError> run_foreground(const ProcessSpec& spec);

// Runs the child with all three standard streams on /dev/null and waits for
// it, so that a program which hands its work to a longer-lived one (a
// browser opener, a clipboard holder) neither writes over the parent's output nor
// keeps the parent waiting on a pipe. stdin_bytes, when given, are its standard
// input instead (a clipboard tool reads the text there). Failures as for
// run_captured.
std::expected<ExitStatus, IoError> run_silenced(const ProcessSpec& spec);

// A child that runs beside the parent with its standard output and standard error
// on pipes that the parent reads (standard input is the parent's own). Dropping it while
// the child has not been waited for sends SIGKILL to the child (not to its
// group) and reaps it.
class StartedChild {
 public:
  StartedChild(StartedChild&&) noexcept;
  StartedChild& operator=(StartedChild&&) = delete;
  ~StartedChild();

  // The child's process id while it has not been reaped.
  std::optional<int> id() const;
  // The read ends of the child's standard output and standard error; each
  // can be taken once (later calls give a closed descriptor).
  UniqueFd take_stdout();
  UniqueFd take_stderr();
  // A descriptor that becomes readable when the child has exited (a pidfd),
  // or -1 where the system has none; valid while the child is not reaped.
  int exit_fd() const { return pidfd_.get(); }

  // Reaps the child when it has exited: its status, or none while it runs.
  std::expected<std::optional<ExitStatus>, IoError> try_wait();
  // Waits for the child's exit and reaps it.
  std::expected<ExitStatus, IoError> wait();
  // SIGKILL to the child itself.
  std::expected<void, IoError> start_kill();

 private:
  friend std::expected<StartedChild, IoError> start_with_piped_output(const ProcessSpec& spec);
  StartedChild(int pid, UniqueFd out, UniqueFd err, UniqueFd pidfd);
  int pid_ = -1;  // -1 once reaped
  UniqueFd out_;
  UniqueFd err_;
  UniqueFd pidfd_;
  std::optional<ExitStatus> status_;
};

// Starts the child of `spec` (stdin_bytes is not used: standard input is
// the parent's) with its standard output and standard error on fresh pipes, and
// returns without waiting. Failures as for run_captured.
std::expected<StartedChild, IoError> start_with_piped_output(const ProcessSpec& spec);

// Runs the child with all three standard streams on `terminal_fd` (an open
// terminal, such as /dev/tty) and waits for it: a full-screen program (an
// editor) then draws on the terminal even when the parent's own output goes to a
// pipe or a file. stdin_bytes is not used.
std::expected<ExitStatus, IoError> run_on_terminal(const ProcessSpec& spec, int terminal_fd);

// Descriptors a child gets as its standard streams; -1 passes the parent's
// own. The parent keeps its copies.
struct ChildStdio {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts the child of `spec` (stdin_bytes and time_limit are not used) with
// `stdio` as its standard streams and returns its process id without
// waiting; the caller reaps it with wait_for_exit. Failures as for
// run_captured.
std::expected<pid_t, IoError> spawn_with_stdio(const ProcessSpec& spec, ChildStdio stdio);
// Waits for the child's exit (through interruptions) and reaps it.
std::expected<ExitStatus, IoError> wait_for_exit(pid_t pid);

// Starts the child as run_silenced does (stdin_bytes not used) without
// waiting for it; the caller reaps it with try_reap.
std::expected<pid_t, IoError> start_silenced(const ProcessSpec& spec);
// Reaps a child started by start_silenced if it has ended; true once it has
// (or when it cannot be waited for any more).
bool try_reap(pid_t pid);

}  // namespace common
