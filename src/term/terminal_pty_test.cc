// The terminal layer under a real pseudo-terminal: this test binary runs
// itself as the program under the terminal (OMB_TERM_CHILD names the
// scenario), and the tests drive it as a user would.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/pty_driver.h"
#include "term/prompt.h"
#include "term/screen.h"

namespace ombrel_cli::term {
namespace {

using testing::PtyDriver;
using testing::PtySpec;

std::filesystem::path self() { return std::filesystem::read_symlink("/proc/self/exe"); }

// The scenarios the child can run; each prints what the test checks.
int run_child(std::string_view scenario) {
  if (scenario == "screen") {
    auto screen = Screen::enter();
    if (!screen) return 2;
    std::printf("PID:%d:\r\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    while (true) ::pause();
  }
  // Each of these enters the screen, does something, leaves and says DONE.
  if (scenario == "left" || scenario == "left twice" || scenario == "a handled signal" ||
      scenario == "an ignored signal") {
    // A handler that returns: the process goes on after the signal.
    if (scenario == "a handled signal") std::signal(SIGINT, [](int) {});
    if (scenario == "an ignored signal") std::signal(SIGTERM, SIG_IGN);
    auto screen = Screen::enter();
    if (!screen) return 2;
    if (scenario == "left twice") {
      if (!(*screen)->leave() || !(*screen)->reenter()) return 2;
    }
    if (scenario == "a handled signal") std::raise(SIGINT);
    if (scenario == "an ignored signal") {
      std::raise(SIGTERM);
      std::printf("STILL:");
      std::fflush(stdout);
    }
    if (!(*screen)->leave()) return 2;
    std::printf("DONE:\r\n");
    return 0;
  }
  if (scenario == "terminated") {
    auto screen = Screen::enter();
    if (!screen) return 2;
    std::terminate();
  }
  const auto report = [](const auto& result, auto show) {
    if (result) {
      std::printf("RESULT:%s:\n", show(*result).c_str());
    } else {
      std::printf("ERROR:%s:\n", result.error().message().c_str());
    }
    return 0;
  };
  if (scenario == "select") {
    const std::vector<std::string> options = {"Codex CLI", "Claude CLI", "OpenCode CLI", "d", "e", "f", "g", "h", "i"};
    return report(select_prompt("Select your local agent CLI:", options),
                  [](size_t i) { return std::to_string(i); });
  }
  if (scenario == "text") {
    return report(text_prompt("Enter model name:", "Press Enter to use the default model"),
                  [](const std::string& s) { return s; });
  }
  if (scenario == "masked") {
    return report(masked_prompt("Enter your API key:"), [](const std::string& s) { return s; });
  }
  if (scenario == "confirm") {
    return report(confirm_prompt("Enable fast mode?", true), [](bool b) { return std::string(b ? "yes" : "no"); });
  }
  return 3;
}

TEST(TermChild, Run) {
  const char* scenario = std::getenv("OMB_TERM_CHILD");
  if (scenario == nullptr) GTEST_SKIP() << "only runs as the program under a test terminal";
  std::fflush(stdout);
  const int code = run_child(scenario);
  std::fflush(stdout);
  std::_Exit(code);
}

PtySpec child_spec(std::string scenario) {
  PtySpec spec;
  spec.argv = {self().string(), "--gtest_filter=TermChild.Run", "--gtest_brief=1"};
  spec.env = testing::EnvList{{"OMB_TERM_CHILD", std::move(scenario)}, {"TERM", "xterm"}, {"LANG", "C.UTF-8"},
                              {"NO_COLOR", "1"}};
  return spec;
}

// The text between `tag` and the next ":" in the output.
std::string field(const std::string& output, const std::string& tag) {
  const size_t at = output.find(tag);
  if (at == std::string::npos) return {};
  const size_t start = at + tag.size();
  return output.substr(start, output.find(':', start) - start);
}

TEST(TerminalPty, ASignalOnTheAlternateScreenRestoresTheModes) {
  // A shell reports the modes before and after the program, which the test
  // ends with SIGTERM while it is in raw mode on the alternate screen.
  PtySpec spec = child_spec("screen");
  const std::string command = "echo BEFORE:$(stty -g):; OMB_TERM_CHILD=screen '" + self().string() +
                              "' --gtest_filter=TermChild.Run; echo AFTER:$(stty -g):";
  spec.argv = {"/bin/sh", "-c", command};
  spec.env->push_back({"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"});
  PtyDriver pty(spec);
  ASSERT_TRUE(pty.wait_for_output("PID:")) << pty.output();
  ASSERT_TRUE(pty.wait_for_output(":\r\n", testing::kPtyTimeout, pty.output().find("PID:")));
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[?1049h\x1b[?1000h"), std::string::npos) << "entered the alternate screen with mouse";
  const pid_t child = static_cast<pid_t>(std::stoi(field(out, "PID:")));
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  ASSERT_TRUE(pty.wait_for_output("AFTER:")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  const std::string all = pty.output();
  EXPECT_EQ(field(all, "BEFORE:"), field(all, "AFTER:")) << all;
  EXPECT_FALSE(field(all, "BEFORE:").empty());
  const size_t killed_at = all.find("PID:");
  EXPECT_NE(all.find("\x1b[<1u\x1b[?1006l", killed_at), std::string::npos) << "keyboard and mouse modes undone";
  EXPECT_NE(all.find("\x1b[?1049l", killed_at), std::string::npos) << "left the alternate screen";
}

// However a screen is left, each mode it set is undone once: the keyboard
// flags are a stack in the terminal, so a second pop would take the flags of
// whatever runs there after this program.
TEST(TerminalPty, EachModeIsUndoneOnce) {
  struct Case {
    const char* scenario;
    std::size_t entries;
    const char* undone_after;  // nothing is undone before this, when set
    int ending_signal = 0;     // how it ends when it does not leave
  };
  const Case cases[] = {
      {"left", 1, nullptr},
      {"left twice", 2, nullptr},
      // The signal undid the modes; leaving afterwards writes nothing again.
      {"a handled signal", 1, nullptr},
      // The signal ended nothing, so it undid nothing; leaving does.
      {"an ignored signal", 1, "STILL:"},
      {"terminated", 1, nullptr, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    PtyDriver pty(child_spec(c.scenario));
    auto status = pty.wait_for_exit();
    ASSERT_TRUE(status);
    const std::string out = pty.output();
    if (c.ending_signal != 0) {
      EXPECT_EQ(status->signal, c.ending_signal);
    } else {
      EXPECT_EQ(status->code, 0);
      ASSERT_NE(out.find("DONE:"), std::string::npos) << out;
    }
    for (std::string_view on_off : {"\x1b[>1u", "\x1b[<1u", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1000h", "\x1b[?1000l"}) {
      EXPECT_EQ(testing::occurrences(out, on_off), c.entries) << ::testing::PrintToString(on_off) << " in "
                                                                << ::testing::PrintToString(out);
    }
    if (c.undone_after != nullptr) {
      EXPECT_LT(out.find(c.undone_after), out.find("\x1b[<1u")) << out;
    }
  }
}

struct PromptCase {
  const char* name;
  const char* scenario;
  std::string wait_for;  // drawn before the keys are typed
  std::string keys;
  std::string expected;  // the RESULT or ERROR line
};

TEST(TerminalPty, PromptsAnswerAndFail) {
  const std::vector<PromptCase> cases = {
      {"select the first", "select", "to filter]", "\r", "RESULT:0:"},
      {"select moving down", "select", "to filter]", "\x1b[B\x1b[B\r", "RESULT:2:"},
      {"select moving up wraps", "select", "to filter]", "\x1b[A\r", "RESULT:8:"},
      {"select filtered, best first", "select", "to filter]", "open\r", "RESULT:2:"},
      {"select canceled", "select", "to filter]", "\x1b", "ERROR:Operation was canceled by the user:"},
      {"select interrupted", "select", "to filter]", "\x03", "ERROR:Operation was interrupted by the user:"},
      {"text as typed", "text", "default model]", " gpt x \r", "RESULT: gpt x :"},
      {"text edited", "text", "default model]", "abd\x7f" "c\r", "RESULT:abc:"},
      {"text interrupted", "text", "default model]", "ab\x03", "ERROR:Operation was interrupted by the user:"},
      {"masked", "masked", "API key:", "s3cret\r", "RESULT:s3cret:"},
      {"masked canceled", "masked", "API key:", "x\x1b", "ERROR:Operation was canceled by the user:"},
      {"confirm default", "confirm", "(Y/n)", "\r", "RESULT:yes:"},
      {"confirm no", "confirm", "(Y/n)", "n\r", "RESULT:no:"},
      {"confirm asks again", "confirm", "(Y/n)", "maybe\r", ""},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyDriver pty(child_spec(c.scenario));
    ASSERT_TRUE(pty.wait_for_output(c.wait_for)) << pty.output();
    const size_t mark = pty.output_size();
    pty.write(c.keys);
    if (c.expected.empty()) {
      ASSERT_TRUE(pty.wait_for_output("Invalid answer", testing::kPtyTimeout, mark)) << pty.output();
      pty.write("y\r");
      ASSERT_TRUE(pty.wait_for_output("RESULT:yes:")) << pty.output();
    } else {
      ASSERT_TRUE(pty.wait_for_output(c.expected, testing::kPtyTimeout, mark)) << pty.output();
    }
    ASSERT_TRUE(pty.wait_for_exit());
    if (std::string_view(c.name) == "masked") {
      EXPECT_EQ(pty.output().find("s3cret"), pty.output().find("RESULT:s3cret") + 7) << "the key is never shown";
    }
  }
}

TEST(TerminalPty, APromptWithoutATerminalFails) {
  // Standard input from a pipe: no prompt is drawn.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  const auto result = select_prompt("Pick:", {"a"});
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "The input device is not a TTY");
}

}  // namespace
}  // namespace ombrel_cli::term
