// ask_terminal on a real pseudo-terminal: the test binary runs itself as the
// program on the terminal's side (OMB_TEST_ASK_TERMINAL set).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "output/terminal_query.h"
#include "support/pty_driver.h"

namespace ombrel_cli {
namespace {

using testing::PtyDriver;
using testing::PtySpec;

// Runs only on the terminal's side: once a line of input is there, asks
// with no time to wait, and prints whether the whole answer was read.
TEST(AskTerminalChild, AsksWithoutWaiting) {
  if (std::getenv("OMB_TEST_ASK_TERMINAL") == nullptr) GTEST_SKIP() << "child mode of the pseudo-terminal tests";
  testing::wait_for_typed_line();
  const auto answer = ask_terminal(TerminalQuestion{
      .question = "\x1b[5n",
      .complete = [](std::string_view a) { return a.find("\x1b[0n") != std::string_view::npos; },
      .wait = std::chrono::milliseconds(0),
  });
  std::printf("ANSWERED:%d:\n", answer && answer->complete ? 1 : 0);
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(AskTerminal, AnAnswerAlreadyThereIsReadWhenTheWaitIsOver) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  PtyDriver pty(PtySpec{.argv = {self.string(), "--gtest_filter=AskTerminalChild.*"},
                        .env = testing::EnvList{{"OMB_TEST_ASK_TERMINAL", "1"}, {"TERM", "xterm"}},
                        .program = self});
  pty.write("\x1b[0n\n");
  ASSERT_TRUE(pty.wait_for_output("ANSWERED:")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  EXPECT_NE(pty.output().find("ANSWERED:1:"), std::string::npos) << pty.output();
}

}  // namespace
}  // namespace ombrel_cli
