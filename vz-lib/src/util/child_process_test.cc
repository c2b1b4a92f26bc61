/*
 * Tests the child process calls by running sh scripts. The cases cover feeding input and capturing
 * both streams, a large output written before any reading, and a program that closes its input.
 * They also cover start failures and refusals, the naming of signals, spawn_child with its own
 * descriptors and directory, and the removal of git's repository variables. The spawn tests give a
 * pipe's write end to the child and close the parent's copy, so the reading end sees end of file
 * once the child exits.
 */
#include "util/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/scoped_env.h"

namespace vz_lib {
namespace {

// The script runs under sh -c, so $$, redirections and exec work inside it.
std::vector<std::string> sh(std::string script) { return {"sh", "-c", std::move(script)}; }

// What a pipe's reading end gives until its writers are gone.
std::string read_and_close(int fd) {
  std::string out;
  char buf[256];
  // The loop stops when read returns 0 at end of file or -1 on an error.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST(ChildProcessTest, FeedsInputAndCollectsBothOutputs) {
  // cat copies the input without adding a newline, so stdout is exactly "hello", and exit 3 makes
  // success false.
  auto r = run_child(sh("cat; echo oops >&2; exit 3"), "hello");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes, "hello");
  EXPECT_EQ(r->stderr_bytes, "oops\n");
  EXPECT_FALSE(r->success());
  EXPECT_EQ(exit_status_text(r->wait_status), "exit status: 3");
  EXPECT_FALSE(r->write_error);
}

TEST(ChildProcessTest, DrainsOutputWhileInputIsStillBeingWritten) {
  // The program writes a megabyte before it reads anything; with input and
  // output handled one after the other both sides would wait forever.
  const std::string input(1 << 20, 'i');
  // The expected output is the megabyte from /dev/zero plus "done\n", which is 5 more bytes.
  auto r = run_child(sh("head -c 1048576 /dev/zero; cat > /dev/null; echo done"), input);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes.size(), (1u << 20) + 5);
  EXPECT_TRUE(r->success());
}

TEST(ChildProcessTest, AProgramThatClosesItsInputGivesAWriteError) {
  // Four megabytes is more than a pipe buffer holds, so writing runs into the closed input. The
  // sleep keeps the program alive while that happens, and its exit status 0 still counts as
  // success.
  auto r = run_child(sh("exec 0<&-; sleep 0.2; echo out"), std::string(1 << 22, 'x'));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->write_error);
  EXPECT_EQ(*r->write_error, std::errc::broken_pipe);
  EXPECT_EQ(r->stdout_bytes, "out\n");
  EXPECT_TRUE(r->success());
}

TEST(ChildProcessTest, AMissingProgramFailsToStart) {
  // The lookup in PATH finds nothing, so starting fails with ENOENT instead of the child exiting
  // with an error.
  auto r = run_child(std::vector<std::string>{"vz-no-such-program-anywhere"}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
}

// The runner refuses an argument it cannot pass; its reason reaches the
// engine's caller, not only "Invalid argument".
TEST(ChildProcessTest, ARefusedArgumentKeepsTheRunnersText) {
  // The argument holds a NUL byte, with its length of 3 given explicitly, and cannot be passed to
  // exec. Both run_child and spawn_child must refuse it with the runner's text.
  const std::vector<std::string> argv = {"printf", std::string("a\0b", 3)};
  const std::string text = "a program argument, path or environment entry holds a NUL byte";
  auto ran = run_child(argv, "");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), text);
  EXPECT_EQ(ran.error(), std::errc::invalid_argument);
  auto spawned = spawn_child(argv, SpawnOptions{});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message(), text);
}

TEST(ChildProcessTest, NamesSignals) {
  // The shell kills itself with SIGKILL, so the status is a signal death and not an exit.
  auto r = run_child(sh("kill -9 $$"), "");
  ASSERT_TRUE(r);
  EXPECT_EQ(exit_status_text(r->wait_status), "signal: 9 (SIGKILL)");
}

TEST(ChildProcessTest, SpawnedChildRunsInItsDirectoryWithTheStreamsGiven) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; it receives only the write end, as its
  // standard output.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  SpawnOptions options;
  options.stdout_fd = fds[1];
  options.stderr_to_null = true;
  options.dir = "/";
  auto pid = spawn_child(sh("pwd; echo discarded >&2; exit 4"), options);
  ::close(fds[1]);
  ASSERT_TRUE(pid);
  // The parent's write end is already closed, so this read ends when the child exits. The output
  // is read before waiting for the child.
  const std::string out = read_and_close(fds[0]);
  auto status = wait_child(*pid);
  ASSERT_TRUE(status);
  // pwd prints the directory from options.dir, and the stderr line went to /dev/null.
  EXPECT_EQ(out, "/\n");
  EXPECT_EQ(exit_status_text(*status), "exit status: 4");
}

TEST(ChildProcessTest, AGitChildIsNotToldWhichRepositoryToUse) {
  using testing::ScopedEnv;
  // ScopedEnv sets each variable for this test. GIT_AUTHOR_NAME is not in kGitRepoVars, so it must
  // reach the child in both cases.
  const ScopedEnv git_dir("GIT_DIR", "/elsewhere/.git");
  const ScopedEnv objects("GIT_OBJECT_DIRECTORY", "/elsewhere/objects");
  const ScopedEnv count("GIT_CONFIG_COUNT", "1");
  const ScopedEnv author("GIT_AUTHOR_NAME", "Someone");
  // ${VAR-none} prints none only when VAR is unset, so an empty value would still show up as
  // empty.
  const auto script = sh("echo \"${GIT_DIR-none} ${GIT_OBJECT_DIRECTORY-none} ${GIT_CONFIG_COUNT-none} $GIT_AUTHOR_NAME\"");
  const struct {
    ChildEnv env;
    std::string seen;
  } cases[] = {
      {ChildEnv::kInherited, "/elsewhere/.git /elsewhere/objects 1 Someone\n"},
      {ChildEnv::kWithoutGitRepoVars, "none none none Someone\n"},
  };
  // Each case checks run_child first and then spawn_child with the same ChildEnv.
  for (const auto& c : cases) {
    auto r = run_child(script, "", c.env);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, c.seen);

    // spawn_child gives the same environment.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SpawnOptions options;
    options.stdout_fd = fds[1];
    options.env = c.env;
    auto pid = spawn_child(script, options);
    ::close(fds[1]);
    ASSERT_TRUE(pid);
    const std::string out = read_and_close(fds[0]);
    ASSERT_TRUE(wait_child(*pid));
    EXPECT_EQ(out, c.seen);
  }
}

}  // namespace
}  // namespace vz_lib
