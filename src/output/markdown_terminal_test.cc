// print_markdown in a real pseudo-terminal: the test binary runs itself as
// the program on the terminal's side, in a child mode that prints one text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "markdown/render.h"
#include "output/markdown_output.h"
#include "output/stdout_writer.h"
#include "support/pty_driver.h"

namespace ombrel_cli {
namespace {

using testing::EnvList;
using testing::PtyDriver;
using testing::PtySpec;

constexpr const char* kChildVariable = "OMB_TEST_PRINT_MARKDOWN";
// Set when the test types the terminal's answer ahead.
constexpr const char* kTypedAheadVariable = "OMB_TEST_ANSWER_TYPED";
constexpr std::string_view kStartMark = "<<print_markdown>>\n";
constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x1b\\\x1b[c";

const std::string kText =
    "# Release notes\n\n"
    "Some **bold** text with `code` and a [link](https://example.com/x), wrapped at the terminal's width.\n\n"
    "- [x] done\n- [ ] open\n  1. nested\n\n"
    "> [!NOTE]\n> A quote\n\n"
    "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "```\nindented  \n```\n\n---\n\nEnd\x1b[2J.";

// Runs only inside the pseudo-terminal: prints the text as a command would.
TEST(PrintMarkdownChild, PrintsTheTextGiven) {
  const char* text = std::getenv(kChildVariable);
  if (text == nullptr) GTEST_SKIP() << "child mode of the pseudo-terminal tests";
  if (std::getenv(kTypedAheadVariable) != nullptr) testing::wait_for_typed_line();
  ASSERT_TRUE(write_stdout(kStartMark));
  const auto printed = print_markdown(text);
  std::_Exit(printed ? 0 : 3);  // no test summary on the terminal
}

// Starts the child on a terminal of `cols` columns with `extra` variables.
PtyDriver start_child(unsigned short cols, const EnvList& extra) {
  EnvList env = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                 {"LANG", "C.UTF-8"},
                 {"TERM", "xterm-256color"},
                 {kChildVariable, kText}};
  env.insert(env.end(), extra.begin(), extra.end());
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return PtyDriver(PtySpec{.argv = {self.string(), "--gtest_filter=PrintMarkdownChild.*"},
                           .env = env,
                           .program = self,
                           .rows = 40,
                           .cols = cols});
}

// The child's output after its start mark, with the terminal's CRLF turned
// back into LF.
std::string printed_text(const PtyDriver& pty) {
  std::string out = pty.output();
  const size_t mark = out.find("<<print_markdown>>\r\n");
  if (mark == std::string::npos) return "(no start mark) " + out;
  out.erase(0, mark + kStartMark.size() + 1);
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    text.push_back(out[i]);
  }
  return text;
}

std::string without(std::string text, std::string_view part) {
  const size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

TEST(PrintMarkdownTerminal, RendersAtFourFifthsOfALightTerminal) {
  PtyDriver pty = start_child(100, {{kTypedAheadVariable, "1"}});
  // Typed ahead, the answer waits in the terminal's input until the query
  // reads it, however long the child takes to get there; its echo comes
  // before the child's start mark.
  pty.write("\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;c\n");
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(without(printed_text(pty), kBackgroundQuery), markdown::render(kText, 80, true));
}

TEST(PrintMarkdownTerminal, NarrowTerminalWithoutBackgroundAnswerIsDark) {
  PtyDriver pty = start_child(10, {{kTypedAheadVariable, "1"}});
  // Device attributes only: the terminal knows no OSC 11. Typed ahead as
  // above: typed once the query shows, the answer could come after its wait
  // and be echoed into the text.
  pty.write("\x1b[?62;c\n");
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(without(printed_text(pty), kBackgroundQuery), markdown::render(kText, 20, false));
}

TEST(PrintMarkdownTerminal, NoColorPrintsTheTextWithControlsMadeVisible) {
  PtyDriver pty = start_child(100, {{"NO_COLOR", ""}});
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  std::string want = kText;
  want.replace(want.find('\x1b'), 1, "\u241B");
  EXPECT_EQ(printed_text(pty), want + "\n");
  EXPECT_EQ(pty.output().find(kBackgroundQuery), std::string::npos);
}

}  // namespace
}  // namespace ombrel_cli
