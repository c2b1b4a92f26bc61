/*
 * Runs code or whole programs where limits bind: forked children that may become the limited user
 * and set rlimits on themselves, and command lines that wrap a program in setpriv, env and prlimit
 * for tests that need a real executable. run_in_child is the base that run_as_limited_user,
 * text_of_child and run_where_no_thread_starts build on. OmbAsLimitedUser builds its command line
 * once and hands its first element to an OmbRunner as the program and the rest, with each run's
 * arguments, as that program's arguments.
 */
#include "support/thread_limit.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "common/io_error.h"
#include "common/unique_fd.h"
#include "support/fd_read.h"

namespace ombrel_cli::testing {
namespace {

constexpr int kNotLimited = 125;

bool running_as_root() { return ::geteuid() == 0; }

// LeakSanitizer checks for leaks at exit from a thread of its own, which the
// limit refuses, and then fails the program: where the tests are built with
// it, a program run under the limit goes without that check.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakCheckAtExit = true;
#else
constexpr bool kLeakCheckAtExit = false;
#endif
#else
constexpr bool kLeakCheckAtExit = false;
#endif

}  // namespace

// The kernel keeps only the low 8 bits of the value body returns as the child's exit code.
common::ExitStatus run_in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + common::system_error_text(errno));
  // _exit: no handler of the test process's exit runs in the child.
  if (pid == 0) ::_exit(body());
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure throws.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed: " + common::system_error_text(errno));
  }
  return common::exit_status_of(status);
}

common::ExitStatus run_as_limited_user(const std::function<int()>& body) {
  return run_in_child([&body] {
    // Groups are dropped and the gid changed before the uid, because once the uid is no longer
    // root the process may not change its groups or gid; when not root the child runs body as the
    // current user.
    if (running_as_root() && (::setgroups(0, nullptr) != 0 || ::setresgid(kLimitedGid, kLimitedGid, kLimitedGid) != 0 ||
                              ::setresuid(kLimitedUid, kLimitedUid, kLimitedUid) != 0)) {
      return kNotLimited;
    }
    return body();
  });
}

bool limit_descriptors(unsigned more) {
  // open returns the lowest free descriptor, so opening and closing one finds its number; with 0
  // to 4 open it is 5, and more = 3 gives a limit of 8, leaving 5, 6 and 7 to open.
  const int lowest_free = ::open("/", O_PATH | O_CLOEXEC);
  if (lowest_free < 0) return false;
  ::close(lowest_free);
  const rlim_t at = static_cast<rlim_t>(lowest_free) + more;
  // Soft and hard limits are both set, so an unprivileged child cannot raise the soft limit back.
  const rlimit limit{at, at};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::string text_of_child(const std::function<std::string()>& body, bool as_limited_user) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed: " + common::system_error_text(errno));
  common::UniqueFd read_end(ends[0]);
  common::UniqueFd write_end(ends[1]);
  const auto write_text = [&] {
    const std::string text = body();
    // A short or failed write makes the child exit with 1, which the caller sees in the appended
    // status.
    return ::write(write_end.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  };
  const common::ExitStatus end = as_limited_user ? run_as_limited_user(write_text) : run_in_child(write_text);
  // The forked child held its own copy of both ends; the parent must close its write end too, or
  // read_to_end would never see end of file.
  write_end.reset();
  std::string text = read_to_end(read_end.get());
  if (end.code != 0) text += " (" + common::describe_exit_status(end) + ")";
  return text;
}

common::ExitStatus run_where_no_thread_starts(const std::function<int()>& body) {
  return run_as_limited_user([&body] {
    const rlimit one{1, 1};
    // A child that cannot set the limit exits with 125, the same code as one that could not become
    // the limited user.
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return kNotLimited;
    return body();
  });
}

namespace {

// `argv` under prlimit with `limits` (none: no prlimit), as `uid` when
// there is one and the test runs as root.
std::vector<std::string> limited_command(const std::vector<std::string>& argv, const std::vector<std::string>& limits,
                                         std::optional<unsigned> uid) {
  // Wrappers are prepended in this order: setpriv, env, prlimit, then argv. For uid 65534 as root,
  // limits {"--nofile=8"} and argv {"omb"} without the sanitizer: setpriv --reuid=65534
  // --regid=65534 --clear-groups -- /usr/bin/prlimit --nofile=8 -- omb.
  std::vector<std::string> command;
  if (uid && running_as_root()) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(kLimitedGid),
               "--clear-groups", "--"};
  }
  // env sets ASAN_OPTIONS for everything it runs next, prlimit and the program alike.
  if (kLeakCheckAtExit) command.insert(command.end(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
  if (!limits.empty()) {
    command.push_back("/usr/bin/prlimit");
    command.insert(command.end(), limits.begin(), limits.end());
    command.push_back("--");
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace

std::vector<std::string> command_as_limited_user(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& limits) {
  return limited_command(argv, limits, kLimitedUid);
}

std::vector<std::string> command_where_no_thread_starts(const std::vector<std::string>& argv) {
  return command_as_limited_user(argv, {"--nproc=1"});
}

std::vector<std::string> command_under_limits(const std::vector<std::string>& argv, const ChildLimits& limits,
                                              unsigned uid) {
  std::vector<std::string> prlimits;
  // For processes = 4 this adds "--nproc=4"; address_space_bytes becomes an --as limit on the same
  // prlimit.
  if (limits.processes) prlimits.push_back("--nproc=" + std::to_string(*limits.processes));
  if (limits.address_space_bytes) prlimits.push_back("--as=" + std::to_string(*limits.address_space_bytes));
  // Only a process limit switches the user, since RLIMIT_NPROC does not bind root; otherwise the
  // program runs as the test's own user.
  return limited_command(argv, prlimits, limits.processes ? std::optional(uid) : std::nullopt);
}

void give_to_limited_user(const std::filesystem::path& path, unsigned uid) {
  if (!running_as_root()) return;
  auto give = [uid](const std::filesystem::path& p) {
    // lchown changes a symbolic link itself, not its target.
    if (::lchown(p.c_str(), uid, kLimitedGid) != 0) {
      throw std::runtime_error("lchown " + p.string() + " failed: " + common::system_error_text(errno));
    }
  };
  give(path);
  // symlink_status keeps a symlink to a directory from being descended; the recursive iterator
  // does not follow directory links either.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

OmbAsLimitedUser::OmbAsLimitedUser(const std::vector<std::string>& limits)
    : command_(command_as_limited_user({omb_binary().string()}, limits)), runner_(command_.front()) {
  // The runner's home directory and its parent become the limited user's so that omb can use them
  // when the test runs as root.
  give_to_limited_user(runner_.home().parent_path());
}

std::vector<std::string> OmbAsLimitedUser::command(const std::vector<std::string>& args) const {
  std::vector<std::string> command = command_;
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> OmbAsLimitedUser::runner_args(const std::vector<std::string>& args) const {
  std::vector<std::string> command = this->command(args);
  // The first element is dropped because the runner already runs it as its program.
  command.erase(command.begin());
  return command;
}

OmbResult OmbAsLimitedUser::run(const std::vector<std::string>& args, const OmbRunOptions& options) const {
  return runner_.run(runner_args(args), options);
}

PtyDriver OmbAsLimitedUser::start_pty(const std::vector<std::string>& args, const OmbRunOptions& options,
                                      unsigned short rows, unsigned short cols) const {
  return runner_.start_pty(runner_args(args), options, rows, cols);
}

}  // namespace ombrel_cli::testing
