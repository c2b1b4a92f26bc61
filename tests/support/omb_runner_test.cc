/*
 * Checks the runner by standing /usr/bin/env or /bin/sh in omb's place, so the child's own output
 * reports the environment, arguments, input, working directory and terminal it was given.
 */
#include "support/omb_runner.h"

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

TEST(OmbRunner, BuiltBinaryIsThere) {
  EXPECT_TRUE(omb_binary().is_absolute());
  EXPECT_TRUE(fs::is_regular_file(omb_binary())) << omb_binary();
  // Checks that this process may execute the file, not only that it exists.
  EXPECT_EQ(::access(omb_binary().c_str(), X_OK), 0);
}

// Splits each line at its first '=', so a value that holds '=' stays whole. A line without '='
// becomes both key and value in full, since npos + 1 wraps to 0.
std::map<std::string, std::string> parse_env(const std::string& text) {
  std::map<std::string, std::string> env;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// `env` standing in for omb prints exactly what omb would be given.
TEST(OmbRunner, EnvironmentIsBuiltFromScratch) {
  ::setenv("OMBREL_API_KEY", "from-the-developer", 1);
  // `env` prints the environment it received; the variable set in this process just before must
  // not appear in it.
  OmbRunner runner("/usr/bin/env");
  auto env = parse_env(runner.run({}).stdout_bytes);
  ::unsetenv("OMBREL_API_KEY");

  EXPECT_EQ(env.count("OMBREL_API_KEY"), 0u);
  // PATH is the one value taken from the test process.
  EXPECT_EQ(env["PATH"], ::getenv("PATH"));
  EXPECT_EQ(env["HOME"], runner.home().string());
  EXPECT_EQ(env["XDG_CONFIG_HOME"], runner.config_home().string());
  // The two configuration places must differ, so a test can tell which one omb read.
  EXPECT_NE(runner.home(), runner.config_home());
  EXPECT_TRUE(fs::is_directory(runner.home()));
  EXPECT_TRUE(fs::is_directory(runner.config_home()));
  EXPECT_EQ(env["TZ"], "UTC");
  EXPECT_EQ(env["LANG"], "C.UTF-8");
  EXPECT_EQ(env["OMBREL_CLI_TELEMETRY"], "off");
  EXPECT_EQ(env["OMBREL_CLI_UPDATE_CHECK"], "off");
  EXPECT_EQ(env["GIT_CONFIG_NOSYSTEM"], "1");
  EXPECT_EQ(env["GIT_AUTHOR_NAME"], kGitName);
  EXPECT_EQ(env["GIT_COMMITTER_EMAIL"], kGitEmail);
  EXPECT_EQ(env["GIT_AUTHOR_DATE"], git_date(kGitEpochSeconds));
}

TEST(OmbRunner, TestsAddAndRemoveVariablesPerRunnerAndPerRun) {
  OmbRunner runner("/usr/bin/env");
  // The runner-wide value replaces the unreachable default, and unset_env drops the TZ default.
  runner.set_env("OMBREL_API_URL", "http://127.0.0.1:1");
  runner.unset_env("TZ");
  OmbRunOptions options;
  // A per-run value overrides a default ("off" becomes "on").
  options.env = {{"NO_COLOR", "1"}, {"OMBREL_CLI_TELEMETRY", "on"}};
  options.unset = {"XDG_CONFIG_HOME"};
  auto env = parse_env(runner.run({}, options).stdout_bytes);
  EXPECT_EQ(env["OMBREL_API_URL"], "http://127.0.0.1:1");
  EXPECT_EQ(env["NO_COLOR"], "1");
  EXPECT_EQ(env["OMBREL_CLI_TELEMETRY"], "on");
  EXPECT_EQ(env.count("TZ"), 0u);
  EXPECT_EQ(env.count("XDG_CONFIG_HOME"), 0u);

  // A run without options shows that per-run changes do not stick: NO_COLOR is gone and
  // XDG_CONFIG_HOME is back.
  auto later = parse_env(runner.run({}).stdout_bytes);
  EXPECT_EQ(later.count("NO_COLOR"), 0u);
  EXPECT_EQ(later["XDG_CONFIG_HOME"], runner.config_home().string());
}

TEST(OmbRunner, PassesRawArgumentsStdinAndWorkingDirectory) {
  OmbRunner runner("/bin/sh");
  const std::string not_utf8 = "\xff\xfe";
  OmbRunOptions options;
  options.stdin_bytes = "from stdin";
  // With an argument after the script, sh hands it to the script as $0.
  auto r = runner.run({"-c", "printf '%s|' \"$0\"; pwd -P; cat; echo oops >&2; exit 4", not_utf8}, options);
  // Traced: printf gives "\xff\xfe|", pwd -P gives the work directory and "\n", and cat copies
  // "from stdin" with no newline added.
  EXPECT_EQ(r.stdout_bytes, not_utf8 + "|" + runner.work_dir().string() + "\nfrom stdin");
  EXPECT_EQ(r.stderr_bytes, "oops\n");
  EXPECT_EQ(r.exit_code(), 4);

  // With nothing after the script, $0 is argv[0], which the runner sets to "omb".
  EXPECT_EQ(runner.run({"-c", "printf %s \"$0\""}).stdout_bytes, "omb");

  TempDir elsewhere;
  options.cwd = elsewhere.path();
  // options.cwd replaces work_dir() as the starting directory.
  EXPECT_EQ(runner.run({"-c", "pwd -P"}, options).stdout_bytes, elsewhere.path().string() + "\n");
}

TEST(OmbRunner, RunsWithoutAControllingTerminal) {
  OmbRunner runner("/bin/sh");
  // Without a controlling terminal, opening /dev/tty fails; the subshell's error is hidden and
  // "none" is printed.
  EXPECT_EQ(runner.run({"-c", "(: </dev/tty) 2>/dev/null && echo tty || echo none"}).stdout_bytes, "none\n");
}

TEST(OmbRunner, ConfigFilesGoWhereOmbLooks) {
  OmbRunner runner("/bin/sh");
  runner.write_config("config.json", "{}");
  // write_config() puts the file where $XDG_CONFIG_HOME/ombrel-cli points.
  EXPECT_EQ(runner.run({"-c", "cat \"$XDG_CONFIG_HOME/ombrel-cli/config.json\""}).stdout_bytes, "{}");
}

TEST(OmbRunner, PseudoTerminalRunsGetTheSameWorldAndATerminal) {
  OmbRunner runner("/bin/sh");
  // `test -t 1` holds only on a terminal; the TERM default and the same HOME as run() show up in
  // one line.
  PtyDriver pty = runner.start_pty({"-c", "test -t 1 && echo \"tty $TERM $HOME\""}, {}, 10, 50);
  ASSERT_TRUE(pty.wait_for_output("tty xterm-256color " + runner.home().string())) << pty.output();
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace ombrel_cli::testing
