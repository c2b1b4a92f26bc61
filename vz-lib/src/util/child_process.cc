#include "util/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <string_view>
#include <vector>

#include "util/last_error.h"
#include "vz_lib/file_util.h"

extern char** environ;

namespace vz_lib {
namespace {

using file_util::File;

struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::expected<std::pair<File, File>, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return std::pair{File(fds[0]), File(fds[1])};
}

// Reads what is ready; false at the end of the stream.
std::expected<bool, std::error_code> drain(File& fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.fd(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return std::unexpected(last_error());
  }
}

// git's repository-local variables, as `git rev-parse --local-env-vars`
// lists them; without GIT_CONFIG_COUNT the GIT_CONFIG_KEY_n and
// GIT_CONFIG_VALUE_n pairs are not read.
constexpr std::array<std::string_view, 16> kGitRepoVars = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG",      "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",             "GIT_DIR",         "GIT_WORK_TREE",         "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",                   "GIT_INDEX_FILE",  "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",                       "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
};

// The environment a child gets: the process's own, or a copy without the
// entries `env` leaves out (pointers into the process's own entries).
std::vector<char*> child_environment(ChildEnv env) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (env == ChildEnv::kWithoutGitRepoVars && std::ranges::find(kGitRepoVars, name) != kGitRepoVars.end()) continue;
    entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

bool ChildOutput::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    const char* abbrev = ::sigabbrev_np(sig);
    std::string text = abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("unknown wait status: {}", wait_status);
}

std::expected<pid_t, std::error_code> spawn_child(std::span<const std::string> argv, const SpawnOptions& options) {
  SpawnAttributes spawn;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, options.stdin_fd, 0);
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, options.stdout_fd, 1);
  if (options.stderr_to_null) {
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (options.stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&spawn.actions, options.stderr_fd, 2);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, options.dir.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = child_environment(options.env);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attr, args.data(), env.data());
  if (spawned != 0) return std::unexpected(std::error_code(spawned, std::generic_category()));
  return pid;
}

std::expected<int, std::error_code> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return status;
}

std::expected<ChildOutput, std::error_code> run_child(std::span<const std::string> argv, std::string_view input,
                                                      ChildEnv env) {
  // Standard input is a socket: writing to it with MSG_NOSIGNAL turns a
  // closed reader into EPIPE without a process-wide signal disposition.
  int in_fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_fds) != 0) return std::unexpected(last_error());
  File in_parent(in_fds[0]), in_child(in_fds[1]);
  ::shutdown(in_parent.fd(), SHUT_RD);
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  SpawnOptions streams;
  streams.stdin_fd = in_child.fd();
  streams.stdout_fd = out->second.fd();
  streams.stderr_fd = err->second.fd();
  streams.env = env;
  auto pid = spawn_child(argv, streams);
  if (!pid) return std::unexpected(pid.error());
  in_child = File();
  out->second = File();
  err->second = File();

  ChildOutput result;
  std::error_code collect_error;
  set_nonblocking(in_parent.fd());
  set_nonblocking(out->first.fd());
  set_nonblocking(err->first.fd());
  size_t written = 0;
  if (input.empty()) in_parent = File();
  while (out->first.is_open() || err->first.is_open() || in_parent.is_open()) {
    pollfd fds[3];
    nfds_t n = 0;
    const auto add = [&](File& f, short events) {
      if (f.is_open()) fds[n++] = pollfd{f.fd(), events, 0};
    };
    add(in_parent, POLLOUT);
    add(out->first, POLLIN);
    add(err->first, POLLIN);
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      collect_error = last_error();
      break;
    }
    if (in_parent.is_open()) {
      const ssize_t w = ::send(in_parent.fd(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // A reader that went away with input unread resets the connection;
        // either way the program closed its input.
        result.write_error = errno == ECONNRESET ? std::make_error_code(std::errc::broken_pipe) : last_error();
        in_parent = File();
      } else if (written == input.size()) {
        in_parent = File();  // end of input
      }
    }
    for (auto [file, text] : {std::pair{&out->first, &result.stdout_bytes}, {&err->first, &result.stderr_bytes}}) {
      if (!file->is_open()) continue;
      auto more = drain(*file, *text);
      if (!more) {
        collect_error = more.error();
        *file = File();
      } else if (!*more) {
        *file = File();
      }
    }
    if (collect_error) break;
  }
  in_parent = File();
  out->first = File();
  err->first = File();
  auto status = wait_child(*pid);
  if (!status) return std::unexpected(status.error());
  if (collect_error) return std::unexpected(collect_error);
  result.wait_status = *status;
  return result;
}

}  // namespace vz_lib
