#include "support/thread_limit.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "common/io_error.h"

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

common::ExitStatus run_where_no_thread_starts(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + common::system_error_text(errno));
  if (pid == 0) {
    if (running_as_root() && (::setgroups(0, nullptr) != 0 || ::setresgid(kLimitedGid, kLimitedGid, kLimitedGid) != 0 ||
                              ::setresuid(kLimitedUid, kLimitedUid, kLimitedUid) != 0)) {
      ::_exit(kNotLimited);
    }
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(kNotLimited);
    // _exit: no handler of the test process's exit runs in the child.
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed: " + common::system_error_text(errno));
  }
  return common::exit_status_of(status);
}

std::vector<std::string> command_where_no_thread_starts(const std::vector<std::string>& argv) {
  std::vector<std::string> command;
  if (running_as_root()) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kLimitedUid), "--regid=" + std::to_string(kLimitedGid),
               "--clear-groups", "--"};
  }
  if (kLeakCheckAtExit) command.insert(command.end(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
  command.insert(command.end(), {"/usr/bin/prlimit", "--nproc=1", "--"});
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

void give_to_limited_user(const std::filesystem::path& path) {
  if (!running_as_root()) return;
  auto give = [](const std::filesystem::path& p) {
    if (::lchown(p.c_str(), kLimitedUid, kLimitedGid) != 0) {
      throw std::runtime_error("lchown " + p.string() + " failed: " + common::system_error_text(errno));
    }
  };
  give(path);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

OmbWithoutThreads::OmbWithoutThreads()
    : command_(command_where_no_thread_starts({omb_binary().string()})), runner_(command_.front()) {
  command_.erase(command_.begin());
  give_to_limited_user(runner_.home().parent_path());
}

PtyDriver OmbWithoutThreads::start_pty(const std::vector<std::string>& args, const OmbRunOptions& options,
                                       unsigned short rows, unsigned short cols) const {
  std::vector<std::string> command = command_;
  command.insert(command.end(), args.begin(), args.end());
  return runner_.start_pty(command, options, rows, cols);
}

}  // namespace ombrel_cli::testing
