// Running code as a user that limits bind: where no thread can start, as
// `prlimit --nproc=1` makes it for a user's process (the kernel refuses
// every new thread, EAGAIN, so what the code under test does without one
// shows, or the child aborts), where few descriptors may be open, or where
// a file's permissions refuse it.
//
// Root is never held to RLIMIT_NPROC nor to permissions, and tests may run
// as root: there the child first becomes the user nobody (65534, no
// groups), which both bind. Whatever the child must reach (a directory it watches, the files
// of a program it runs) has to be open to that user.
//
//   const common::ExitStatus end = run_where_no_thread_starts([&] {
//     ... code under test ...
//     return 0;
//   });
//   EXPECT_EQ(end.code, 0) << common::describe_exit_status(end);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {

// The user the limit binds when the test runs as root.
inline constexpr unsigned kLimitedUid = 65534;
inline constexpr unsigned kLimitedGid = 65534;

// A user no other test runs as: RLIMIT_NPROC counts every process and
// thread of the user, so under a limit above one the threads a child can
// start are known only where the child is the user's one process.
inline constexpr unsigned kOwnLimitedUid = 65533;

// What a program runs under (through prlimit): the processes and threads
// of its user (RLIMIT_NPROC), and its address space (RLIMIT_AS).
struct ChildLimits {
  std::optional<unsigned> processes{};
  std::optional<uint64_t> address_space_bytes{};
};

// Runs `body` in a forked child and ends the child with _exit of what
// `body` returns; the child's ending as waitpid reports it. For limits the
// child sets on itself (setrlimit), which the test process keeps clear of.
common::ExitStatus run_in_child(const std::function<int()>& body);

// run_in_child, the child first becoming nobody when the test runs as root
// (so that file permissions bind it); a child that could not become that
// user exits with 125.
common::ExitStatus run_as_limited_user(const std::function<int()>& body);

// For a child: RLIMIT_NOFILE at `more` past the lowest free descriptor, so
// that `more` descriptors at most can still be opened. False when the
// limit cannot be set.
bool limit_descriptors(unsigned more);

// The text `body` returns in a child of run_in_child, or of
// run_as_limited_user when `as_limited_user`; when the child does not exit
// with 0, " ({how it ended})" follows.
std::string text_of_child(const std::function<std::string()>& body, bool as_limited_user = false);

// run_as_limited_user under RLIMIT_NPROC 1. The test process must have no
// thread of its own running when it calls this.
common::ExitStatus run_where_no_thread_starts(const std::function<int()>& body);

// The command line that runs `argv` the same way from a program that starts
// it (setpriv to nobody when root), under prlimit with `limits` (such as
// "--nofile=8") when there are any: for a child that must be a real
// program, such as omb under a pseudo-terminal. In a build with the address
// sanitizer, the program goes without the leak check at its exit, which
// needs a thread and descriptors that a limit may refuse.
std::vector<std::string> command_as_limited_user(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& limits = {});

// command_as_limited_user with prlimit --nproc=1.
std::vector<std::string> command_where_no_thread_starts(const std::vector<std::string>& argv);

// The command line that runs `argv` under `limits`, the same way; with a
// process limit, as `uid` when the test runs as root, else as this user.
std::vector<std::string> command_under_limits(const std::vector<std::string>& argv, const ChildLimits& limits,
                                              unsigned uid = kLimitedUid);

// Hands `path` and everything below it to the user the limit binds (or
// `uid`), when the test runs as root (a repository, a home directory);
// nothing otherwise.
void give_to_limited_user(const std::filesystem::path& path, unsigned uid = kLimitedUid);

// The built omb run as the limited user under `limits`, through
// command_as_limited_user, from a runner whose directories are that user's
// (a repository a run works in must be given to that user too).
//
//   OmbAsLimitedUser omb({"--nofile=8"});
//   give_to_limited_user(repo.home().parent_path());
//   OmbResult r = omb.run({"diff", "--json"}, options);
class OmbAsLimitedUser {
 public:
  explicit OmbAsLimitedUser(const std::vector<std::string>& limits = {});

  // To set variables for every run, as with any runner.
  OmbRunner& runner() { return runner_; }

  // As OmbRunner::run and OmbRunner::start_pty, with omb as that user.
  OmbResult run(const std::vector<std::string>& args, const OmbRunOptions& options = {}) const;
  PtyDriver start_pty(const std::vector<std::string>& args, const OmbRunOptions& options = {},
                      unsigned short rows = 24, unsigned short cols = 80) const;
  // The whole command line that runs omb with `args` so, its program first.
  std::vector<std::string> command(const std::vector<std::string>& args) const;

 private:
  // The arguments the runner's program (the command's first) takes.
  std::vector<std::string> runner_args(const std::vector<std::string>& args) const;

  std::vector<std::string> command_;  // what runs omb, the runner's program first
  OmbRunner runner_;
};

// The built omb run where no thread starts (prlimit --nproc=1).
//
//   OmbWithoutThreads omb;
//   give_to_limited_user(repo.home().parent_path());
//   PtyDriver pty = omb.start_pty({"diff", "--watch"}, options);
class OmbWithoutThreads : public OmbAsLimitedUser {
 public:
  OmbWithoutThreads() : OmbAsLimitedUser({"--nproc=1"}) {}
};

}  // namespace ombrel_cli::testing
