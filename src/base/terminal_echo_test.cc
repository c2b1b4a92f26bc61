/*
 * Tests EchoSuppressed on a pseudo-terminal, where echo must go off while the object lives and
 * come back after it, and on a pipe, where it must change nothing.
 */
#include "base/terminal_echo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// A pseudo-terminal pair, closed when it goes.
struct Pty {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; if any step fails,
  // slave stays -1 and the tests stop on that.
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
};

// A failure to read the modes fails the calling test but does not stop it.
bool echoes(int fd) {
  termios modes{};
  EXPECT_EQ(::tcgetattr(fd, &modes), 0);
  return (modes.c_lflag & ECHO) != 0;
}

TEST(EchoSuppressedTest, HidesTypingOnATerminalAndRestoresIt) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // Checking that echo is on first is what makes the check after the block show a restore.
  ASSERT_TRUE(echoes(pty.slave));
  {
    EchoSuppressed hidden(pty.slave);
    EXPECT_TRUE(hidden.active());
    EXPECT_FALSE(echoes(pty.slave));
    termios modes{};
    ASSERT_EQ(::tcgetattr(pty.slave, &modes), 0);
    EXPECT_NE(modes.c_lflag & ICANON, 0u) << "lines are still edited and ended by Enter";
    EXPECT_NE(modes.c_lflag & ISIG, 0u) << "Ctrl-C still interrupts";
  }
  EXPECT_TRUE(echoes(pty.slave));
}

TEST(EchoSuppressedTest, LeavesOtherInputAlone) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // A pipe's read end is not a terminal, so the object stays inactive.
    EchoSuppressed hidden(fds[0]);
    EXPECT_FALSE(hidden.active());
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ombrel_cli
