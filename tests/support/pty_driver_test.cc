/*
 * Tests of PtyDriver, which starts a child on a pseudo-terminal from a PtySpec, then writes keys,
 * waits for text in its output, resizes it, or waits for its exit status. They cover the
 * terminal's size, input and exit codes, window changes, environment and directory, the child's
 * signal state, killing on destruction, and a missing program.
 */
#include "support/pty_driver.h"

#include <signal.h>

#include <cerrno>

#include <sstream>

#include <gtest/gtest.h>

#include "common/signal_state_for_tests.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

TEST(PtyDriver, ProgramSeesATerminalOfTheGivenSize) {
  // The test -t checks pass only when stdin, stdout and stderr are all terminals; stty size then
  // prints rows before columns, so 30 and 100 give "30 100".
  PtyDriver pty(PtySpec{.argv = {"/bin/sh", "-c", "test -t 0 && test -t 1 && test -t 2 && stty size"},
                        .rows = 30,
                        .cols = 100});
  EXPECT_TRUE(pty.wait_for_output("30 100")) << pty.output();
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(PtyDriver, KeysGoInAndExitStatusComesOut) {
  PtyDriver pty(PtySpec{.argv = {"sh"}});
  // The terminal takes a carriage return as Enter; the shell expands 6 * 7 so that only its
  // output, not the echoed keys, holds "in: 42".
  pty.write("echo \"in: $((6 * 7))\"\r");
  ASSERT_TRUE(pty.wait_for_output("in: 42")) << pty.output();
  const std::size_t mark = pty.output_size();
  pty.write("exit 3\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  // Output up to mark already holds "in: 42", so a search starting at mark is expected to find
  // nothing more after exit.
  EXPECT_FALSE(pty.wait_for_output("in: 42", std::chrono::milliseconds(10), mark));
}

TEST(PtyDriver, ResizeReachesTheProgram) {
  // The trap runs between short sleeps, so the SIGWINCH that resize sends is acted on within about
  // 50 ms.
  PtyDriver pty(PtySpec{.argv = {"/bin/sh", "-c",
                                 "trap 'echo size: $(stty size)' WINCH; echo ready; "
                                 "while :; do sleep 0.05; done"}});
  ASSERT_TRUE(pty.wait_for_output("ready")) << pty.output();
  pty.resize(40, 120);
  EXPECT_TRUE(pty.wait_for_output("size: 40 120")) << pty.output();
}

TEST(PtyDriver, UsesTheGivenEnvironmentAndDirectory) {
  TempDir dir;
  // With only ONLY set, HOME is unset and expands to "none"; pwd -P prints the physical path,
  // which matches the canonical TempDir path.
  PtyDriver pty(PtySpec{.argv = {"/bin/sh", "-c", "echo \"$ONLY:$(pwd -P):${HOME-none}\""},
                        .env = EnvList{{"ONLY", "this"}},
                        .cwd = dir.path()});
  EXPECT_TRUE(pty.wait_for_output("this:" + dir.path().string() + ":none")) << pty.output();
}

TEST(PtyDriver, ChildStartsWithDefaultSignalsAndEmptyMask) {
  struct sigaction old;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // SIGPIPE is ignored in the test process only while the driver starts, so the test shows that
  // the child does not inherit that disposition.
  sigaction(SIGPIPE, &ignore, &old);
  PtyDriver pty(PtySpec{.argv = {"cat", "/proc/self/status"}});
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(pty.wait_for_exit());
  const common::ClassicSignalState state = common::classic_signal_state(pty.output());
  EXPECT_EQ(state.ignored, 0u);
  EXPECT_EQ(state.blocked, 0u);
}

TEST(PtyDriver, StillRunningProgramIsKilledWithTheDriver) {
  pid_t pid;
  {
    PtyDriver pty(PtySpec{.argv = {"sleep", "1000"}});
    pid = pty.pid();
    EXPECT_FALSE(pty.wait_for_exit(std::chrono::milliseconds(10)));
  }
  // Signal 0 only checks that the process exists; ESRCH shows the child was killed and reaped when
  // the driver went.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtyDriver, UnknownProgramIsReportedAtOnce) {
  EXPECT_THROW(PtyDriver(PtySpec{.argv = {"omb-test-no-such-program"}}), std::runtime_error);
}

}  // namespace
}  // namespace ombrel_cli::testing
