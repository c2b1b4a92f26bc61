/*
 * Tests the process runner against real children run through /bin/sh and standard tools. It covers
 * stream capture and stdin feeding, environment and working directory, sessions, the time limit,
 * signal state, descriptor leaks and exit-status text. Several tests read /proc, so they need
 * Linux. sh() wraps a script, and captured() records a failure but returns empty output, so each
 * test goes on to its own checks.
 */
#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/signal_state_for_tests.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// Words appended to argv after the script become the script's $0, $1 and so on.
ProcessSpec sh(std::string script) { return ProcessSpec{.argv = {"/bin/sh", "-c", std::move(script)}}; }

// value_or avoids throwing on failure; the later EXPECTs then fail against the empty output.
CapturedOutput captured(const ProcessSpec& spec) {
  auto result = run_captured(spec);
  if (!result) ADD_FAILURE() << "run_captured failed: " << result.error().message();
  return result.value_or(CapturedOutput{});
}

TEST(RunCaptured, SeparatesStreamsAndReportsExitCode) {
  auto out = captured(sh("printf 'to out'; printf 'to err' >&2; exit 7"));
  EXPECT_EQ(out.stdout_bytes, "to out");
  EXPECT_EQ(out.stderr_bytes, "to err");
  EXPECT_EQ(out.status.code, 7);
  EXPECT_FALSE(out.status.signal);
  EXPECT_FALSE(out.status.success());
}

TEST(RunCaptured, DrivesMegabytesOnAllThreeStreamsWithoutStalling) {
  // The child copies its input to stderr while we are still feeding it, then
  // writes to stdout: a runner that fed or drained one stream at a time
  // would stall on a full pipe.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  std::string input(kSize, '\0');
  // The bytes vary with their position, so misplaced or lost chunks change the result: i=40 gives
  // 280 % 251 = 29.
  for (std::size_t i = 0; i < kSize; ++i) input[i] = static_cast<char>(i * 7 % 251);
  // 4194304 equals kSize, so stdout must hold exactly kSize zero bytes.
  ProcessSpec spec = sh("cat >&2; head -c 4194304 /dev/zero");
  spec.stdin_bytes = input;
  auto out = captured(spec);
  EXPECT_TRUE(out.status.success());
  EXPECT_EQ(out.stderr_bytes.size(), kSize);
  EXPECT_TRUE(out.stderr_bytes == input);
  EXPECT_EQ(out.stdout_bytes, std::string(kSize, '\0'));
}

TEST(RunCaptured, LargeOutputOnBothStreamsInterleaved) {
  // Each printf writes 1023 digits and a newline, 1024 bytes; 4096 rounds give 4 MiB per stream,
  // and both streams get the same lines.
  auto out = captured(sh("i=0; while [ $i -lt 4096 ]; do "
                         "printf '%01023d\\n' $i; printf '%01023d\\n' $i >&2; i=$((i+1)); done"));
  EXPECT_EQ(out.stdout_bytes.size(), 4u * 1024 * 1024);
  EXPECT_EQ(out.stderr_bytes, out.stdout_bytes);
}

TEST(RunCaptured, StdinRoundTripKeepsEveryByte) {
  // The explicit length keeps the bytes after the embedded NUL.
  const std::string bytes("nul\0byte \xff\xfe not utf-8\r\n", 24);
  ProcessSpec spec{.argv = {"cat"}};
  spec.stdin_bytes = bytes;
  EXPECT_EQ(captured(spec).stdout_bytes, bytes);
}

TEST(RunCaptured, StdinIsEmptyWhenNoneIsGiven) {
  auto out = captured(ProcessSpec{.argv = {"cat"}});
  EXPECT_EQ(out.stdout_bytes, "");
  EXPECT_TRUE(out.status.success());
}

TEST(RunCaptured, ChildThatIgnoresItsInputIsNoError) {
  ProcessSpec spec = sh("exit 3");
  // The child exits without reading 1 MiB of input; the failed feed must not turn into an error.
  spec.stdin_bytes = std::string(1024 * 1024, 'x');
  EXPECT_EQ(captured(spec).status.code, 3);
}

TEST(RunCaptured, SaysWhenTheChildClosedItsInputEarly) {
  const struct {
    std::string script;
    bool cut_short;
  } cases[] = {
      {"exec 0<&-; sleep 0.2; echo out", true},  // more than a pipe holds, refused
      {"cat > /dev/null; echo out", false},       // all of it taken
  };
  for (const auto& c : cases) {
    ProcessSpec spec = sh(c.script);
    // 4 << 20 is 4 MiB, far more than a pipe buffer takes, so the first script's early close is
    // seen while writing.
    spec.stdin_bytes = std::string(4 << 20, 'x');
    const CapturedOutput out = captured(spec);
    EXPECT_EQ(out.input_cut_short, c.cut_short) << c.script;
    EXPECT_EQ(out.stdout_bytes, "out\n") << c.script;
    EXPECT_TRUE(out.status.success()) << c.script;
  }
}

TEST(SpawnWithStdio, ChildWritesToTheDescriptorGivenAndIsReapedByWaitForExit) {
  int fds[2];
  // O_CLOEXEC keeps the test's own ends from leaking into the child; only fds[1], given as stdout,
  // reaches it.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto pid = spawn_with_stdio(sh("echo to-pipe; exit 5"), ChildStdio{.out = fds[1]});
  ::close(fds[1]);
  ASSERT_TRUE(pid);
  std::string out;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  auto status = wait_for_exit(*pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(out, "to-pipe\n");
  EXPECT_EQ(status->code, 5);
  // The status word waitpid gave decodes to the same status.
  const ExitStatus again = exit_status_of(status->wait_status);
  EXPECT_EQ(again.code, 5);
  EXPECT_FALSE(again.signal);
  // The child was reaped by the first wait, so a second wait fails.
  EXPECT_FALSE(wait_for_exit(*pid));  // reaped once only
}

TEST(RunCaptured, ExtraEnvironmentReachesOnlyTheChild) {
  ::setenv("OMB_PROCESS_TEST_REMOVED", "parent", 1);
  // ${VAR-unset} prints "unset" only when the variable is absent, which tells removal apart from
  // an empty value.
  ProcessSpec spec = sh("printf '%s|%s' \"$OMB_PROCESS_TEST_SET\" \"${OMB_PROCESS_TEST_REMOVED-unset}\"");
  // The same name twice: the later value wins, and its non-UTF-8 byte passes through.
  spec.env_set = {{"OMB_PROCESS_TEST_SET", "first"}, {"OMB_PROCESS_TEST_SET", "child \xff"}};
  spec.env_remove = {"OMB_PROCESS_TEST_REMOVED"};
  EXPECT_EQ(captured(spec).stdout_bytes, "child \xff|unset");
  EXPECT_EQ(::getenv("OMB_PROCESS_TEST_SET"), nullptr);
  EXPECT_STREQ(::getenv("OMB_PROCESS_TEST_REMOVED"), "parent");
  ::unsetenv("OMB_PROCESS_TEST_REMOVED");
}

TEST(RunCaptured, ProgramCanDifferFromTheNameTheChildSees) {
  ProcessSpec spec = sh("printf '%s' \"$0\"");
  spec.argv[0] = "shown-name";
  // /bin/sh is executed while $0 shows argv[0].
  spec.program = "/bin/sh";
  EXPECT_EQ(captured(spec).stdout_bytes, "shown-name");
}

// Fields 1 (process id) and 6 (session id) of /proc/self/stat.
std::pair<long, long> pid_and_session(const std::string& stat) {
  // The command name in parentheses may hold spaces or ')', so parsing starts after the last ')';
  // +2 skips ") ". The fields then read are state, parent pid, group and session.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  rest >> state >> ppid >> pgrp >> session;
  // stol reads only the leading number, the process id.
  return {std::stol(stat), session};
}

TEST(RunCaptured, NewSessionDetachesTheChildFromOurs) {
  ProcessSpec spec{.argv = {"cat", "/proc/self/stat"}};
  // cat reads its own stat, so pid is cat's id; without new_session it shares our session.
  auto [pid, session] = pid_and_session(captured(spec).stdout_bytes);
  EXPECT_EQ(session, ::getsid(0));
  spec.new_session = true;
  std::tie(pid, session) = pid_and_session(captured(spec).stdout_bytes);
  // A new session's id is its leader's pid.
  EXPECT_EQ(session, pid);
}

TEST(RunCaptured, ClearedEnvironmentHoldsOnlyWhatIsSet) {
  ProcessSpec spec{.argv = {"env"}, .clear_env = true};
  spec.env_set = {{"ONLY", "this"}};
  EXPECT_EQ(captured(spec).stdout_bytes, "ONLY=this\n");
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string templ = (fs::temp_directory_path() / "omb-process-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // canonical resolves symlinks in the temp path so it matches the output of `pwd -P`.
    path_ = fs::canonical(templ);
  }
  ~TempDirectory() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(RunCaptured, RunsInTheGivenDirectory) {
  TempDirectory dir;
  ProcessSpec spec{.argv = {"pwd", "-P"}, .cwd = dir.path()};
  EXPECT_EQ(captured(spec).stdout_bytes, dir.path().string() + "\n");
}

TEST(RunCaptured, MissingDirectoryIsAnError) {
  TempDirectory dir;
  // Entering the missing directory fails with ENOENT before the program runs.
  auto result = run_captured(ProcessSpec{.argv = {"pwd"}, .cwd = dir.path() / "absent"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().raw_os_error(), ENOENT);
}

TEST(RunCaptured, TimeLimitKillsAChildThatRunsOn) {
  // The grandchild `sleep` keeps the output open after its shell is killed;
  // the limit still ends the wait.
  ProcessSpec spec = sh("echo started; sleep 30; echo never");
  spec.time_limit = std::chrono::milliseconds(200);
  auto result = run_captured(spec);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().raw_os_error(), ETIMEDOUT);

  spec = sh("echo quick");
  // A generous limit leaves a quick child's output untouched.
  spec.time_limit = std::chrono::seconds(30);
  EXPECT_EQ(captured(spec).stdout_bytes, "quick\n");
}

TEST(RunCaptured, SignalDeathIsReported) {
  // $$ is the shell's own pid, so the shell ends by SIGTERM.
  auto out = captured(sh("kill -TERM $$"));
  EXPECT_EQ(out.status.signal, SIGTERM);
  EXPECT_FALSE(out.status.code);
  EXPECT_FALSE(out.status.success());
}

TEST(RunCaptured, MissingProgramGivesTheSystemError) {
  auto result = run_captured(ProcessSpec{.argv = {"omb-test-no-such-program"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().raw_os_error(), ENOENT);
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
}

TEST(RunCaptured, RejectsUnrepresentableInput) {
  // Empty argv, a NUL byte and a name with '=' are each refused before any start.
  EXPECT_FALSE(run_captured(ProcessSpec{}));
  EXPECT_FALSE(run_captured(ProcessSpec{.argv = {"echo", std::string("a\0b", 3)}}));
  ProcessSpec bad_name{.argv = {"true"}};
  bad_name.env_set = {{"A=B", "c"}};
  EXPECT_FALSE(run_captured(bad_name));
}

// Restores one signal's disposition and the thread's mask when it goes.
class SignalStateGuard {
 public:
  explicit SignalStateGuard(int signo) : signo_(signo) {
    // With a null new value, sigaction and pthread_sigmask only read the current state.
    sigaction(signo_, nullptr, &action_);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  }
  ~SignalStateGuard() {
    sigaction(signo_, &action_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  int signo_;
  struct sigaction action_;
  sigset_t mask_;
};

TEST(RunCaptured, ChildGetsDefaultSignalsAndEmptyMaskWhateverTheParentHas) {
  SignalStateGuard guard(SIGPIPE);
  // The parent ignores SIGPIPE and blocks SIGUSR1; the child must see neither.
  signal(SIGPIPE, SIG_IGN);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);

  const ClassicSignalState state =
      classic_signal_state(captured(ProcessSpec{.argv = {"cat", "/proc/self/status"}}).stdout_bytes);
  EXPECT_EQ(state.ignored, 0u);
  EXPECT_EQ(state.blocked, 0u);
  // The shell dies of the SIGPIPE it sends itself, so the child has the default disposition.
  EXPECT_EQ(captured(sh("kill -PIPE $$")).status.signal, SIGPIPE);
}

// Descriptors this test process lets its children inherit (those it was
// itself given without close-on-exec, say by the shell that started it).
std::set<std::string> inheritable_fds() {
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    const int flags = ::fcntl(std::stoi(name), F_GETFD);
    // Keeps only descriptors that fcntl reads and that lack FD_CLOEXEC.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fds.insert(name);
  }
  return fds;
}

TEST(RunCaptured, OnlyTheStandardStreamsReachTheChild) {
  // These may reach the child legitimately, so they are excluded from the check.
  const std::set<std::string> allowed = inheritable_fds();
  // Prints each descriptor of find with its link target, such as "1 pipe:[...]".
  ProcessSpec spec{.argv = {"find", "/proc/self/fd", "-mindepth", "1", "-printf", "%f %l\\n"}};
  // An empty stdin_bytes puts stdin on a pipe too, so all three runner pipes exist while the child
  // runs.
  spec.stdin_bytes = "";
  std::istringstream fds(captured(spec).stdout_bytes);
  int seen = 0;
  for (std::string line; std::getline(fds, line); ++seen) {
    const std::string fd = line.substr(0, line.find(' '));
    if (fd == "0" || fd == "1" || fd == "2" || allowed.contains(fd)) continue;
    EXPECT_EQ(line.find("pipe:"), std::string::npos) << "leaked: " << line;
  }
  // At least 0, 1 and 2 must have been listed.
  EXPECT_GE(seen, 3);
}

TEST(RunForeground, ChildWritesToOurStreamsAndReadsGivenInput) {
  TempDirectory dir;
  const fs::path file = dir.path() / "out";
  // Flushes first, so that output buffered earlier does not land in the file.
  fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(target, 0);
  ::dup2(target, STDOUT_FILENO);
  ::close(target);
  ProcessSpec spec = sh("read line; printf 'got %s' \"$line\"; exit 5");
  spec.stdin_bytes = "input\n";
  auto status = run_foreground(spec);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->code, 5);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "got input");
}

TEST(RunForeground, MissingProgramGivesTheSystemError) {
  auto status = run_foreground(ProcessSpec{.argv = {"omb-test-no-such-program"}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().raw_os_error(), ENOENT);
}

TEST(RunSilenced, ChildStreamsAreTheNullDeviceAndItIsWaitedFor) {
  TempDirectory dir;
  const fs::path file = dir.path() / "streams";
  ProcessSpec spec = sh(
      "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2);"
      "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0\"; exit 3");
  // The extra argument becomes $0, the file the script writes.
  spec.argv.push_back(file.string());
  auto status = run_silenced(spec);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->code, 3);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(RunSilenced, MissingProgramGivesTheSystemError) {
  auto status = run_silenced(ProcessSpec{.argv = {"omb-test-no-such-program"}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().raw_os_error(), ENOENT);
}

}  // namespace
}  // namespace common

namespace common {
namespace {

TEST(ExitStatusText, Words) {
  EXPECT_EQ(describe_exit_status(ExitStatus{.code = 1}), "exit status: 1");
  EXPECT_EQ(describe_exit_status(ExitStatus{.signal = 9}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(describe_exit_status(ExitStatus{.signal = 6, .core_dumped = true}), "signal: 6 (SIGABRT) (core dumped)");
  // A signal number with no known name is shown as the bare number.
  EXPECT_EQ(describe_exit_status(ExitStatus{.signal = 77}), "signal: 77");
  // A real child that kills itself.
  auto ran = run_captured(ProcessSpec{.argv = {"sh", "-c", "kill -TERM $$"}});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(describe_exit_status(ran->status), "signal: 15 (SIGTERM)");
}

}  // namespace
}  // namespace common
