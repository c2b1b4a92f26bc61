// The last guards of the process, each in a child process set up as omb's
// main sets itself up: an exception nothing caught, on any thread, ends it
// with an error line and status 1, the terminal put back, never an abort.
#include "main_body.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/drawn_line.h"
#include "base/terminal_restore.h"
#include "common/process.h"
#include "support/error_line.h"
#include "support/fd_read.h"

namespace ombrel_cli {
namespace {

constexpr std::string_view kUndo = "\x1b[?1049l";

struct Ending {
  common::ExitStatus status;
  std::string stderr_bytes;
  std::string terminal_bytes;  // what the terminal was sent
  bool modes_restored = false;
};

// Runs `fail` in a child that is guarded as main guards omb, with a
// terminal (a pseudo-terminal) put in raw mode under a TerminalRestore and
// a spinner's line marked on it, as while a command runs.
Ending end_of(void (*fail)()) {
  int master = -1, slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ::tcgetattr(slave, &before);
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    guard_process();
    TerminalRestore guard(slave, before, kUndo);
    termios raw = before;
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    DrawnLine line(slave);
    fail();
    ::_exit(0);
  }
  ::close(err[1]);
  Ending end;
  end.stderr_bytes = testing::read_to_end(err[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  end.status = common::exit_status_of(status);
  termios after{};
  ::tcgetattr(slave, &after);
  end.modes_restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                       after.c_oflag == before.c_oflag;
  ::close(slave);
  end.terminal_bytes = testing::read_to_end(master);
  ::close(master);
  return end;
}

[[noreturn]] void throw_with_controls() { throw std::runtime_error("boom\x1b[2J"); }
void escape_a_noexcept_function() noexcept { throw_with_controls(); }
void escape_a_thread() { std::thread(throw_with_controls).join(); }
void terminate_without_exception() { std::terminate(); }

TEST(LastGuard, AnExceptionNothingCaughtIsAnErrorLineAndStatusOne) {
  struct Case {
    const char* where;
    void (*fail)();
    const char* line;
  };
  const Case cases[] = {
      {"escaping the calling thread", escape_a_noexcept_function, "boom?[2J"},
      {"escaping a thread's body", escape_a_thread, "boom?[2J"},
      {"terminate without an exception", terminate_without_exception, "the command ended abnormally"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Ending end = end_of(c.fail);
    EXPECT_EQ(end.status.code, 1) << common::describe_exit_status(end.status);
    EXPECT_EQ(end.stderr_bytes, testing::error_line(c.line));
    EXPECT_TRUE(end.modes_restored);
    // The screen left, and the spinner's line cleared for the error line.
    const std::size_t undo = end.terminal_bytes.find(kUndo);
    EXPECT_NE(undo, std::string::npos) << end.terminal_bytes;
    EXPECT_NE(end.terminal_bytes.find("\r\x1b[2K", undo), std::string::npos) << end.terminal_bytes;
  }
}

}  // namespace
}  // namespace ombrel_cli
