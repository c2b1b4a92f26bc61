// Theme detection and the process-wide Theme, in processes of their own:
// this test binary runs itself (OMB_THEME_CHILD names the scenario), under a
// pseudo-terminal when the terminal's answer is under test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "command/diff/palettes.h"
#include "common/process.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

using testing::PtyDriver;
using testing::PtySpec;

// The running test binary, read from /proc/self/exe, so each child scenario runs this same
// executable under a gtest filter.
std::filesystem::path self() { return std::filesystem::read_symlink("/proc/self/exe"); }

const char* mode_name(ThemeMode m) { return m == ThemeMode::Light ? "Light" : "Dark"; }

// Runs one scenario in the child and returns its exit code, 3 for a scenario it does not know;
// each scenario prints one line of colon-separated tokens that the parent tests search for.
int run_child(std::string_view scenario) {
  if (scenario == "detect") {
    if (std::getenv("OMB_THEME_ANSWER_TYPED") != nullptr) testing::wait_for_typed_line();
    // Standard output is a file here: detection must write nothing to it.
    const char* out_path = std::getenv("OMB_THEME_STDOUT");
    // Standard output is replaced by the file named in OMB_THEME_STDOUT, truncated first, so its
    // size afterwards counts every byte that detection wrote there.
    const int fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    const ThemeMode mode = detect_theme_mode();
    // Flushed before the size is taken, so that bytes still held in the stdio buffer would count
    // too.
    std::fflush(stdout);
    struct stat st{};
    ::fstat(STDOUT_FILENO, &st);
    // The result goes to standard error, which reaches the pseudo-terminal output the parent
    // reads; a size of 0 means detection wrote nothing to standard output.
    std::fprintf(stderr, "MODE:%s:STDOUT:%lld:\n", mode_name(mode), static_cast<long long>(st.st_size));
    return 0;
  }
  if (scenario == "get-first") {
    // get() runs with no theme set, so it builds the detected defaults; the later offer must then
    // be refused and leave the mode as it was.
    const ThemeMode first = theme::get().mode;
    const bool taken = theme::offer(*palette_named("mocha"));
    std::printf("FIRST:%s:TAKEN:%d:NOW:%s:\n", mode_name(first), taken, mode_name(theme::get().mode));
    return 0;
  }
  if (scenario == "offer-first") {
    // The first offer wins, the second is dropped, and get() returns exactly the offered palette.
    const bool first = theme::offer(*palette_named("latte"));
    const bool second = theme::offer(Theme::defaults(ThemeMode::Dark));
    const bool same = theme::get() == *palette_named("latte");
    std::printf("FIRST:%d:SECOND:%d:LATTE:%d:\n", first, second, same);
    return 0;
  }
  return 3;
}

TEST(ThemeChild, Run) {
  const char* scenario = std::getenv("OMB_THEME_CHILD");
  if (scenario == nullptr) GTEST_SKIP() << "only runs as a child of the theme tests";
  std::fflush(stdout);
  const int code = run_child(scenario);
  std::fflush(stdout);
  // _Exit ends the process with the scenario's code, without gtest's teardown or result output; it
  // does not flush stdio, hence the flush just before it.
  std::_Exit(code);
}

common::ProcessSpec child(std::string scenario, std::vector<std::pair<std::string, std::string>> env) {
  common::ProcessSpec spec;
  spec.argv = {self().string(), "--gtest_filter=ThemeChild.Run"};
  env.emplace_back("OMB_THEME_CHILD", std::move(scenario));
  // The child's environment holds only the listed variables: without TERM, detection asks no
  // question, so COLORFGBG alone decides.
  spec.clear_env = true;
  spec.env_set = std::move(env);
  return spec;
}

TEST(Theme, TheFirstWriterWins) {
  // Without a terminal, COLORFGBG decides the detected default.
  auto got = common::run_captured(child("get-first", {{"COLORFGBG", "0;15"}}));
  ASSERT_TRUE(got);
  EXPECT_NE(got->stdout_bytes.find("FIRST:Light:TAKEN:0:NOW:Light:"), std::string::npos) << got->stdout_bytes;
  auto offered = common::run_captured(child("offer-first", {{"TERM", "dumb"}}));
  ASSERT_TRUE(offered);
  EXPECT_NE(offered->stdout_bytes.find("FIRST:1:SECOND:0:LATTE:1:"), std::string::npos) << offered->stdout_bytes;
}

TEST(Theme, DetectionAsksTheTerminalAndWritesNothingToStandardOutput) {
  struct Case {
    const char* name;
    const char* term;
    std::optional<std::string> answer;  // none: the terminal stays silent
    const char* colorfgbg;
    const char* mode;
  };
  // dada gives luma 218/256 = 0.852, above 0.85, and d9d9 gives 217/256 = 0.848, below it; with
  // only the status reply there is no colour, so COLORFGBG "15;0" (background 0) gives Dark.
  const std::vector<Case> cases = {
      {"white", "xterm", "\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[0n", nullptr, "Light"},
      {"dada", "xterm", "\x1b]11;rgb:dada/dada/dada\x1b\\\x1b[0n", nullptr, "Light"},
      {"d9d9", "xterm", "\x1b]11;rgb:d9d9/d9d9/d9d9\x07\x1b[0n", nullptr, "Dark"},
      {"silence", "xterm", std::nullopt, nullptr, "Dark"},
      {"silence, then COLORFGBG", "xterm", std::nullopt, "0;15", "Light"},
      {"only the status reply", "xterm", "\x1b[0n", "15;0", "Dark"},
      {"screen wraps the question", "screen-256color", "\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[0n", nullptr, "Light"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path out = dir.path() / "stdout";
    PtySpec spec;
    spec.argv = {self().string(), "--gtest_filter=ThemeChild.Run"};
    spec.env = testing::EnvList{{"OMB_THEME_CHILD", "detect"}, {"OMB_THEME_STDOUT", out.string()},
                                {"TERM", c.term}};
    if (c.colorfgbg) spec.env->push_back({"COLORFGBG", c.colorfgbg});
    if (c.answer) spec.env->push_back({"OMB_THEME_ANSWER_TYPED", "1"});
    PtyDriver pty(spec);
    // Typed ahead, the answer waits in the terminal's input until the
    // question reads it, and the child asks only once it is there.
    if (c.answer) pty.write(*c.answer + "\n");
    const std::string question = std::string_view(c.term).starts_with("screen")
                                     ? "\x1bP\x1b]11;?\x07\x1b[5n\x1b\\"
                                     : "\x1b]11;?\x07\x1b[5n";
    ASSERT_TRUE(pty.wait_for_output(question)) << pty.output();
    ASSERT_TRUE(pty.wait_for_output("STDOUT:")) << pty.output();
    ASSERT_TRUE(pty.wait_for_exit());
    EXPECT_NE(pty.output().find(std::string("MODE:") + c.mode + ":STDOUT:0:"), std::string::npos) << pty.output();
  }
}

TEST(Theme, NoQuestionForADumbTerminal) {
  testing::TempDir dir;
  PtySpec spec;
  spec.argv = {self().string(), "--gtest_filter=ThemeChild.Run"};
  spec.env = testing::EnvList{{"OMB_THEME_CHILD", "detect"},
                              {"OMB_THEME_STDOUT", (dir.path() / "stdout").string()},
                              {"TERM", "dumb"},
                              {"COLORFGBG", "0;15"}};
  PtyDriver pty(spec);
  ASSERT_TRUE(pty.wait_for_output("STDOUT:")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  // A dumb TERM gets no question even with a terminal present, and COLORFGBG still gives Light.
  EXPECT_EQ(pty.output().find("]11;?"), std::string::npos);
  EXPECT_NE(pty.output().find("MODE:Light:STDOUT:0:"), std::string::npos) << pty.output();
}

}  // namespace
}  // namespace ombrel_cli
