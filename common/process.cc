/*
 * Starts child programs with posix_spawnp and runs them in several ways: output captured into
 * strings, streams inherited, output sent to /dev/null, all three streams on a given terminal, or
 * started with piped output for the caller to read. Runs that use pipes build them with make_pipe,
 * which sets close-on-exec and keeps them above descriptors 0 to 2. They hand the child's ends to
 * spawn_with_stdio, close the parent's copies, pump input and output with poll, and reap the child
 * with waitpid. Empty argv, NUL bytes and bad variable names are refused before any process
 * starts. StartedChild owns a running child and kills and reaps it if destroyed while it still
 * holds the pid.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/process_refusal.h"
#include "common/unique_fd.h"

extern char** environ;

namespace common {
namespace {

// Bytes taken per read from an output pipe and the most written per round to the child's input.
constexpr std::size_t kReadChunk = 64 * 1024;

// Keeps our pipe ends off descriptors 0 to 2: when the parent runs with one of its
// standard streams closed, pipe2 hands out that number, and the dup2 onto the
// child's standard streams would then be a no-op that leaves close-on-exec
// set (or clobber another of our pipes). Takes ownership of `raw`.
std::expected<UniqueFd, IoError> above_stdio(int raw) {
  // Owning raw first closes it on every return, including when F_DUPFD fails; a low descriptor is
  // duplicated to the lowest free number from 3 up, and the original is closed.
  UniqueFd fd(raw);
  if (raw > 2) return fd;
  int moved = ::fcntl(raw, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(IoError::last_os_error());
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, IoError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::last_os_error());
  // Guards the write end in case moving the read end fails; it is released once above_stdio owns
  // that descriptor, so it is never closed twice.
  UniqueFd write_raw(fds[1]);
  auto read_end = above_stdio(fds[0]);
  if (!read_end) return std::unexpected(read_end.error());
  auto write_end = above_stdio(fds[1]);
  static_cast<void>(write_raw.release());
  if (!write_end) return std::unexpected(write_end.error());
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The text before the first '='; the whole entry when it has none.
std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The child's environment as NAME=VALUE entries.
std::expected<std::vector<std::string>, IoError> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  auto drop = [&env](std::string_view name) {
    std::erase_if(env, [name](const std::string& e) { return entry_name(e) == name; });
  };
  if (!spec.clear_env) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  }
  for (const auto& name : spec.env_remove) drop(name);
  for (const auto& [name, value] : spec.env_set) {
    if (name.empty() || name.find('=') != std::string::npos) {
      return std::unexpected(process_refusal(ProcessRefusal::kVariableName));
    }
    if (has_nul(name) || has_nul(value)) return std::unexpected(process_refusal(ProcessRefusal::kNulByte));
    drop(name);
    env.push_back(name + "=" + value);
  }
  return env;
}

// The pointers point into strings, which must stay alive and unchanged while they are used; the
// trailing null ends the array as posix_spawn needs.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Owns one of the posix_spawn attribute objects (init on creation, destroy
// on the way out).
template <typename T, int (*kInit)(T*), int (*kDestroy)(T*)>
class SpawnObject {
 public:
  // Copying is deleted so each object is destroyed exactly once.
  SpawnObject() { kInit(&value_); }
  ~SpawnObject() { kDestroy(&value_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

std::expected<pid_t, IoError> spawn_with_stdio(const ProcessSpec& spec, ChildStdio stdio) {
  if (spec.argv.empty()) return std::unexpected(process_refusal(ProcessRefusal::kNoProgram));
  for (const auto& arg : spec.argv) {
    if (has_nul(arg)) return std::unexpected(process_refusal(ProcessRefusal::kNulByte));
  }
  for (const auto& path : {spec.cwd, spec.program}) {
    if (path && has_nul(path->native())) return std::unexpected(process_refusal(ProcessRefusal::kNulByte));
  }
  auto env = child_environment(spec);
  if (!env) return std::unexpected(env.error());

  // A copy, because c_strings needs writable string data.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(*env);

  FileActions actions;
  const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[3] = {stdio.in, stdio.out, stdio.err};
  for (int i = 0; i < 3; ++i) {
    // A negative source leaves the parent's stream in that slot to the child.
    if (sources[i] < 0) continue;
    if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), sources[i], targets[i])) {
      return std::unexpected(IoError::from_os(rc));
    }
  }
  if (spec.cwd) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd->c_str())) {
      return std::unexpected(IoError::from_os(rc));
    }
  }

  SpawnAttr attr;
  sigset_t all;
  sigset_t none;
  // Every signal gets its default action and an empty mask in the child, so signals the parent
  // ignores or blocks do not carry over.
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(attr.get(), &all);
  ::posix_spawnattr_setsigmask(attr.get(), &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  if (spec.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(attr.get(), 0);
  }
  ::posix_spawnattr_setflags(attr.get(), flags);

  pid_t pid = 0;
  // The program overrides the file to run, while argv[0] still reaches the child unchanged;
  // posix_spawnp searches PATH for a name without a slash.
  const char* file = spec.program ? spec.program->c_str() : argv[0];
  int rc = ::posix_spawnp(&pid, file, actions.get(), attr.get(), argv.data(), envp.data());
  // posix_spawnp returns its error number rather than setting errno.
  if (rc != 0) return std::unexpected(IoError::from_os(rc));
  return pid;
}

// A normal exit sets only code, and a fatal signal sets only signal and core_dumped; any other
// status sets neither and keeps only the raw value.
ExitStatus exit_status_of(int wait_status) {
  ExitStatus result;
  result.wait_status = wait_status;
  if (WIFEXITED(wait_status)) result.code = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
    result.core_dumped = WCOREDUMP(wait_status);
  }
  return result;
}

std::expected<ExitStatus, IoError> wait_for_exit(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  return exit_status_of(status);
}

namespace {

// write(2) that reports a reader that went away as EPIPE without letting
// SIGPIPE kill the parent, even where it has not ignored it (tests, libraries).
// SIGPIPE for a pipe write goes to the writing thread, so blocking it here
// and taking back the one we caused leaves everyone else's signals alone.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending is not ours, so it is left in place and delivered once the old mask
  // returns.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{};
    // A zero timeout takes the SIGPIPE this write raised without ever waiting.
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Restored because sigtimedwait and pthread_sigmask may change errno.
  errno = saved;
  return n;
}

// Feeds `input` into `in` and drains `out` and `err` into their strings,
// all at once, until every open descriptor is done. Closed (not open)
// descriptors take no part. True when the child closed its input before it
// took all of `input`.
// With a `deadline`, fails with ETIMEDOUT when it passes first.
std::expected<bool, IoError> pump(UniqueFd& in, std::string_view input, UniqueFd& out, std::string& out_bytes,
                                  UniqueFd& err, std::string& err_bytes,
                                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
  std::size_t fed = 0;
  bool cut_short = false;
  // Empty input closes the pipe at once, so the child reads end of file straight away.
  if (in.open() && input.empty()) in.reset();
  // Non-blocking, so a 64 KiB write never stalls while the child waits for us to drain its output.
  if (in.open() && ::fcntl(in.get(), F_SETFL, O_NONBLOCK) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  std::string chunk(kReadChunk, '\0');
  // End of file closes the descriptor, which drops it from the next poll; EINTR and EAGAIN are
  // retried on the next round.
  auto drain = [&chunk](UniqueFd& fd, std::string& sink) -> std::expected<void, IoError> {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n > 0) sink.append(chunk.data(), static_cast<std::size_t>(n));
    else if (n == 0) fd.reset();
    else if (errno != EINTR && errno != EAGAIN) return std::unexpected(IoError::last_os_error());
    return {};
  };

  while (in.open() || out.open() || err.open()) {
    pollfd fds[3];
    nfds_t count = 0;
    int in_slot = -1, out_slot = -1, err_slot = -1;
    if (in.open()) {
      in_slot = static_cast<int>(count);
      fds[count++] = pollfd{in.get(), POLLOUT, 0};
    }
    if (out.open()) {
      out_slot = static_cast<int>(count);
      fds[count++] = pollfd{out.get(), POLLIN, 0};
    }
    if (err.open()) {
      err_slot = static_cast<int>(count);
      fds[count++] = pollfd{err.get(), POLLIN, 0};
    }
    int timeout_ms = -1;
    if (deadline) {
      // Rounding up keeps a remainder under 1 ms from becoming 0 and ending early; the cap keeps
      // the value within int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(IoError::from_os(ETIMEDOUT));
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    // The next round then finds no time left and fails with ETIMEDOUT.
    if (ready == 0) continue;  // the deadline is checked above
    if (in_slot >= 0 && fds[in_slot].revents != 0) {
      // Partial writes just advance fed, so the rest goes out on later rounds.
      const std::size_t size = std::min(input.size() - fed, kReadChunk);
      ssize_t n = write_without_sigpipe(in.get(), input.data() + fed, size);
      if (n >= 0) {
        fed += static_cast<std::size_t>(n);
        // Closing once everything is fed lets the child see end of file.
        if (fed == input.size()) in.reset();
      } else if (errno == EPIPE) {
        in.reset();  // the child stopped reading; what it took is its business
        cut_short = true;
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(IoError::last_os_error());
      }
    }
    if (out_slot >= 0 && fds[out_slot].revents != 0) {
      if (auto r = drain(out, out_bytes); !r) return std::unexpected(r.error());
    }
    if (err_slot >= 0 && fds[err_slot].revents != 0) {
      if (auto r = drain(err, err_bytes); !r) return std::unexpected(r.error());
    }
  }
  return cut_short;
}

// The child's standard input and, when there are bytes to give it, our end
// of the pipe that feeds them. Without bytes the child gets /dev/null when
// `null_otherwise`, else (both ends closed) the parent's own standard input.
struct StdinPlumbing {
  UniqueFd child;
  UniqueFd feed;
};

// stdin_bytes that are present but empty still get a pipe, which pump closes at once.
std::expected<StdinPlumbing, IoError> plumb_stdin(const ProcessSpec& spec, bool null_otherwise) {
  if (spec.stdin_bytes) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    return StdinPlumbing{std::move(p->read), std::move(p->write)};
  }
  if (!null_otherwise) return StdinPlumbing{};
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  auto null = above_stdio(fd);
  if (!null) return std::unexpected(null.error());
  return StdinPlumbing{std::move(*null), UniqueFd()};
}

}  // namespace

std::expected<CapturedOutput, IoError> run_captured(const ProcessSpec& spec) {
  auto in = plumb_stdin(spec, true);
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  auto pid = spawn_with_stdio(spec, ChildStdio{in->child.get(), out->write.get(), err->write.get()});
  if (!pid) return std::unexpected(pid.error());
  // Only the child may hold these now, so end of output means the child
  // (and whatever it left running) is done writing.
  in->child.reset();
  out->write.reset();
  err->write.reset();

  CapturedOutput captured;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The limit counts from after the spawn and covers pumping only.
  if (spec.time_limit) deadline = std::chrono::steady_clock::now() + *spec.time_limit;
  auto pumped = pump(in->feed, spec.stdin_bytes.value_or(""), out->read, captured.stdout_bytes,
                     err->read, captured.stderr_bytes, deadline);
  // Whatever happened while pumping, the child is reaped before returning;
  // one that ran out of time is killed first.
  in->feed.reset();
  out->read.reset();
  err->read.reset();
  // Only a timeout kills the child; after any other pump error the wait lasts until the child
  // exits on its own.
  if (!pumped && pumped.error().raw_os_error() == ETIMEDOUT) ::kill(*pid, SIGKILL);
  auto status = wait_for_exit(*pid);
  // A pump error is reported ahead of a wait error.
  if (!pumped) return std::unexpected(pumped.error());
  if (!status) return std::unexpected(status.error());
  captured.status = *status;
  captured.input_cut_short = *pumped;
  return captured;
}

namespace {

// Writes the input held by the ProcessSpec to a started child whose other streams
// are not captured, then reaps it, also when the write failed.
std::expected<ExitStatus, IoError> feed_and_wait(StdinPlumbing& in, pid_t pid, const ProcessSpec& spec) {
  // Closed output descriptors leave pump only feeding input, so the shared sink is never written.
  UniqueFd no_out;
  UniqueFd no_err;
  std::string unused;
  // Without stdin_bytes the feed is closed and pump returns at once.
  auto pumped = pump(in.feed, spec.stdin_bytes.value_or(""), no_out, unused, no_err, unused);
  in.feed.reset();
  auto status = wait_for_exit(pid);
  if (!pumped) return std::unexpected(pumped.error());
  return status;
}

}  // namespace

std::expected<ExitStatus, IoError> run_foreground(const ProcessSpec& spec) {
  // Without input bytes the child shares the parent's standard input; -1 keeps the parent's output
  // and error streams too.
  auto in = plumb_stdin(spec, false);
  if (!in) return std::unexpected(in.error());
  auto pid = spawn_with_stdio(spec, ChildStdio{in->child.get(), -1, -1});
  if (!pid) return std::unexpected(pid.error());
  // Dropping our read end lets a write get EPIPE once the child stops reading.
  in->child.reset();
  return feed_and_wait(*in, *pid, spec);
}

namespace {

std::expected<UniqueFd, IoError> open_null() {
  // Read-write, so one descriptor can serve as input and output alike.
  int raw = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (raw < 0) return std::unexpected(IoError::last_os_error());
  return above_stdio(raw);
}

}  // namespace

std::expected<ExitStatus, IoError> run_silenced(const ProcessSpec& spec) {
  auto null = open_null();
  if (!null) return std::unexpected(null.error());
  auto in = plumb_stdin(spec, true);
  if (!in) return std::unexpected(in.error());
  auto pid = spawn_with_stdio(spec, ChildStdio{in->child.get(), null->get(), null->get()});
  if (!pid) return std::unexpected(pid.error());
  in->child.reset();
  return feed_and_wait(*in, *pid, spec);
}

// terminal_fd goes to all three streams and stays owned by the caller.
std::expected<ExitStatus, IoError> run_on_terminal(const ProcessSpec& spec, int terminal_fd) {
  auto pid = spawn_with_stdio(spec, ChildStdio{terminal_fd, terminal_fd, terminal_fd});
  if (!pid) return std::unexpected(pid.error());
  return wait_for_exit(*pid);
}

StartedChild::StartedChild(int pid, UniqueFd out, UniqueFd err, UniqueFd pidfd)
    : pid_(pid), out_(std::move(out)), err_(std::move(err)), pidfd_(std::move(pidfd)) {}

// The moved-from object gets pid -1, so its destructor neither kills nor waits.
StartedChild::StartedChild(StartedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      pidfd_(std::move(other.pidfd_)),
      status_(other.status_) {}

// pid -1 means reaped or moved from; otherwise the child is killed and reaped so none is left
// behind, and errors are ignored.
StartedChild::~StartedChild() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  static_cast<void>(wait_for_exit(pid_));
}

std::optional<int> StartedChild::id() const {
  if (pid_ < 0) return std::nullopt;
  return pid_;
}

UniqueFd StartedChild::take_stdout() { return std::move(out_); }
UniqueFd StartedChild::take_stderr() { return std::move(err_); }

// After reaping, later calls return the stored status; a child still running gives an empty
// optional, and the pidfd is closed once the child is reaped.
std::expected<std::optional<ExitStatus>, IoError> StartedChild::try_wait() {
  if (pid_ < 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(IoError::last_os_error());
  if (r == 0) return std::optional<ExitStatus>();
  pid_ = -1;
  pidfd_.reset();
  status_ = exit_status_of(status);
  return status_;
}

// A second call returns the stored status; a moved-from object has none and is refused. A failed
// wait keeps the pid, so the destructor still kills the child.
std::expected<ExitStatus, IoError> StartedChild::wait() {
  if (pid_ < 0) {
    if (status_) return *status_;
    return std::unexpected(process_refusal(ProcessRefusal::kAlreadyWaitedFor));
  }
  auto status = wait_for_exit(pid_);
  if (!status) return status;
  pid_ = -1;
  pidfd_.reset();
  status_ = *status;
  return *status;
}

// ESRCH means the process is already gone and counts as success; the child still has to be reaped
// with wait or try_wait.
std::expected<void, IoError> StartedChild::start_kill() {
  if (pid_ < 0) return {};
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<StartedChild, IoError> start_with_piped_output(const ProcessSpec& spec) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto pid = spawn_with_stdio(spec, ChildStdio{-1, out->write.get(), err->write.get()});
  if (!pid) return std::unexpected(pid.error());
  out->write.reset();
  err->write.reset();
  // Without a pidfd (older kernels) the caller polls try_wait instead.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  if (pidfd.open()) ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  return StartedChild(*pid, std::move(out->read), std::move(err->read), std::move(pidfd));
}

// The caller gets the bare pid and must reap it, for example with try_reap.
std::expected<pid_t, IoError> start_silenced(const ProcessSpec& spec) {
  auto null = open_null();
  if (!null) return std::unexpected(null.error());
  return spawn_with_stdio(spec, ChildStdio{null->get(), null->get(), null->get()});
}

// True once the child is reaped, and also when waitpid fails; false while it still runs. The
// status is discarded.
bool try_reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r != 0;
}

// A fatal signal 9 reads "signal: 9 (SIGKILL)"; a status with neither code nor signal reads
// unknown.
std::string describe_exit_status(const ExitStatus& status) {
  if (status.code) return "exit status: " + std::to_string(*status.code);
  if (!status.signal) return "exit status: unknown";
  std::string text = "signal: " + std::to_string(*status.signal);
  if (const char* name = sigabbrev_np(*status.signal)) {
    text += " (SIG";
    text += name;
    text += ')';
  }
  if (status.core_dumped) text += " (core dumped)";
  return text;
}

}  // namespace common
