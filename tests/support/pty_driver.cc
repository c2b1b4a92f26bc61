#include "support/pty_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace ombrel_cli::testing {

namespace fs = std::filesystem;

namespace {

// The file execve should run for `name`, searched on the test process's PATH
// when it holds no slash (done before fork, where searching is not safe).
std::string resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = ::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  throw std::runtime_error("program not found on PATH: " + name);
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

common::ExitStatus decode(int status) {
  common::ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(const char* file, char** argv, char** envp, const char* cwd,
                             const std::string& failure) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd == nullptr || ::chdir(cwd) == 0) ::execve(file, argv, envp);
  const char* why = ::strerror(errno);
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, failure.data(), failure.size());
  ignored = ::write(STDERR_FILENO, why, std::strlen(why));
  ignored = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

}  // namespace

struct PtyDriver::State {
  int master = -1;
  int wake = -1;
  pid_t pid = -1;
  std::optional<common::ExitStatus> status;
  long peak_rss_kib = 0;

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::string output;  // guarded by mu
  bool eof = false;    // guarded by mu
  std::thread reader;

  void read_until_end() {
    char buf[4096];
    while (true) {
      pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      if (fds[0].revents == 0) continue;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(mu);
        output.append(buf, static_cast<std::size_t>(n));
        changed.notify_all();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;  // EIO: every holder of the terminal's other side is gone
      }
    }
    std::lock_guard lock(mu);
    eof = true;
    changed.notify_all();
  }

  ~State() {
    if (pid > 0 && !status) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
    }
    if (reader.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake, &one, sizeof one);
      reader.join();
    }
    if (master >= 0) ::close(master);
    if (wake >= 0) ::close(wake);
  }
};

PtyDriver::PtyDriver(const PtySpec& spec) : state_(std::make_unique<State>()) {
  if (spec.argv.empty()) throw std::runtime_error("PtyDriver: no program given");
  const std::string file = resolve_program(spec.program ? spec.program->string() : spec.argv[0]);
  std::vector<std::string> args = spec.argv;
  std::vector<std::string> env;
  if (spec.env) {
    for (const auto& [name, value] : *spec.env) env.push_back(name + "=" + value);
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);
  const std::string cwd = spec.cwd ? spec.cwd->string() : std::string();
  const std::string failure = "cannot run " + file + ": ";

  state_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (state_->wake < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  winsize size{};
  size.ws_row = spec.rows;
  size.ws_col = spec.cols;
  const pid_t pid = ::forkpty(&state_->master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    exec_child(file.c_str(), argv.data(), envp.data(), spec.cwd ? cwd.c_str() : nullptr, failure);
  }
  state_->pid = pid;
  // forkpty gives no close-on-exec master; mark it before anything else
  // starts a program that could inherit it.
  ::fcntl(state_->master, F_SETFD, FD_CLOEXEC);
  state_->reader = std::thread([s = state_.get()] { s->read_until_end(); });
}

PtyDriver::~PtyDriver() = default;
PtyDriver::PtyDriver(PtyDriver&&) noexcept = default;
PtyDriver& PtyDriver::operator=(PtyDriver&&) noexcept = default;

pid_t PtyDriver::pid() const { return state_->pid; }

std::string PtyDriver::output() const {
  std::lock_guard lock(state_->mu);
  return state_->output;
}

std::size_t PtyDriver::output_size() const {
  std::lock_guard lock(state_->mu);
  return state_->output.size();
}

bool PtyDriver::wait_for_output(std::string_view text, std::chrono::milliseconds timeout,
                                std::size_t from) const {
  std::unique_lock lock(state_->mu);
  auto seen = [&] {
    return from <= state_->output.size() &&
           std::string_view(state_->output).substr(from).find(text) != std::string_view::npos;
  };
  state_->changed.wait_for(lock, timeout, [&] { return seen() || state_->eof; });
  return seen();
}

void PtyDriver::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->master, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyDriver::resize(unsigned short rows, unsigned short cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(state_->master, TIOCSWINSZ, &size) != 0) {
    ADD_FAILURE() << "resizing the terminal failed: " << std::strerror(errno);
  }
}

namespace {

// The high-water mark of a running program's memory in KiB, once it has
// replaced the copy of this process (whose executable is `own_exe`) it started
// as; 0 before that, or when it has ended (an ended process has no memory to
// report).
long program_peak_kib(pid_t pid, const std::filesystem::path& own_exe) {
  std::error_code error;
  const auto its = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || its == own_exe) return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

std::optional<common::ExitStatus> PtyDriver::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The system's count of a child's peak (ru_maxrss) includes the pages of
  // this process it was forked from, however much the program itself used;
  // so the program's own high-water mark is read while it runs, and the
  // system's count serves only when the program ended before any reading.
  long observed_kib = 0;
  std::error_code no_exe;
  const auto own_exe = std::filesystem::read_symlink("/proc/self/exe", no_exe);
  while (!state_->status) {
    observed_kib = std::max(observed_kib, program_peak_kib(state_->pid, own_exe));
    int raw = 0;
    struct rusage usage {};
    const pid_t r = ::wait4(state_->pid, &raw, WNOHANG, &usage);
    if (r == state_->pid) {
      state_->status = decode(raw);
      state_->peak_rss_kib = observed_kib > 0 ? observed_kib : usage.ru_maxrss;
    } else if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid failed: " << std::strerror(errno);
      return std::nullopt;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The last output may still be on its way; a grandchild holding the
  // terminal open can delay the end, so this wait is bounded too.
  std::unique_lock lock(state_->mu);
  state_->changed.wait_until(lock, deadline, [&] { return state_->eof; });
  return state_->status;
}

long PtyDriver::peak_rss_kib() const { return state_->peak_rss_kib; }

std::size_t occurrences(std::string_view output, std::string_view text) {
  if (text.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = output.find(text); at != std::string_view::npos; at = output.find(text, at + text.size())) ++n;
  return n;
}

void wait_for_typed_line() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace ombrel_cli::testing
