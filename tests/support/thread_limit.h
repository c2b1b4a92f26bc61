// Running code where no thread can start, as `prlimit --nproc=1` makes it for
// a user's process: the kernel refuses every new thread (EAGAIN), so what the
// code under test does without one shows, or the child aborts.
//
// Root is never held to RLIMIT_NPROC, and tests may run as root: there the
// child first becomes the user nobody (65534, no groups), which the limit
// binds. Whatever the child must reach (a directory it watches, the files
// of a program it runs) has to be open to that user.
//
//   const common::ExitStatus end = run_where_no_thread_starts([&] {
//     ... code under test ...
//     return 0;
//   });
//   EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {

// The user the limit binds when the test runs as root.
inline constexpr unsigned kLimitedUid = 65534;
inline constexpr unsigned kLimitedGid = 65534;

// Runs `body` in a forked child under RLIMIT_NPROC 1 (as nobody when the
// test runs as root) and ends the child with _exit of what `body` returns.
// The child's ending as waitpid reports it; a child that could not be put
// under the limit exits with 125. The test process must have no thread of
// its own running when it calls this.
common::ExitStatus run_where_no_thread_starts(const std::function<int()>& body);

// The command line that runs `argv` the same way from a program that starts
// it (setpriv to nobody when root, then prlimit --nproc=1): for a child that
// must be a real program, such as omb under a pseudo-terminal. In a build
// with the address sanitizer, the program goes without the leak check at
// its exit, which needs a thread.
std::vector<std::string> command_where_no_thread_starts(const std::vector<std::string>& argv);

// Hands `path` and everything below it to the user the limit binds, when
// the test runs as root (a repository, a home directory); nothing otherwise.
void give_to_limited_user(const std::filesystem::path& path);

// The built omb run where no thread starts, through
// command_where_no_thread_starts, from a runner whose directories are the
// limited user's (a repository a run works in must be given to that user
// too).
//
//   OmbWithoutThreads omb;
//   give_to_limited_user(repo.home().parent_path());
//   PtyDriver pty = omb.start_pty({"diff", "--watch"}, options);
class OmbWithoutThreads {
 public:
  OmbWithoutThreads();

  // To set variables for every run, as with any runner.
  OmbRunner& runner() { return runner_; }

  // As OmbRunner::start_pty, with omb under the limit.
  PtyDriver start_pty(const std::vector<std::string>& args, const OmbRunOptions& options = {},
                      unsigned short rows = 24, unsigned short cols = 80) const;

 private:
  std::vector<std::string> command_;  // what runs omb, the runner's program first
  OmbRunner runner_;
};

}  // namespace ombrel_cli::testing
