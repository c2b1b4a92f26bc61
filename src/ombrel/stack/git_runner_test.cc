/*
 * Tests run_git_status's error texts with sh scripts standing in for git, since it runs any
 * ProcessSpec, and checks that git_command passes arguments through verbatim.
 */
#include "ombrel/stack/git_runner.h"

#include <gtest/gtest.h>

namespace ombrel_cli::ombrel {
namespace {

// The whole script is one argv element for sh -c, so quoting and redirection are left to the
// shell.
common::ProcessSpec shell(std::string script) { return common::ProcessSpec{.argv = {"sh", "-c", std::move(script)}}; }

TEST(RunGitStatus, NamesTheCommandAndTheBestDetail) {
  struct Case {
    common::ProcessSpec command;
    const char* error;  // nullptr: success
  };
  // Covers standard error preferred over standard output, standard output when standard error is
  // empty, the fixed text for blank output and for a killed process, and the "failed to run" form
  // for a missing program.
  const Case cases[] = {
      {shell("echo out; exit 0"), nullptr},
      {shell("echo ' why ' >&2; echo out; exit 1"), "git rebase x failed: why"},
      {shell("printf '\\n  only output \\n'; exit 3"), "git rebase x failed: only output"},
      {shell("echo '   ' >&2; exit 1"), "git rebase x failed: command exited unsuccessfully"},
      {shell("kill -9 $$"), "git rebase x failed: command exited unsuccessfully"},
      {common::ProcessSpec{.argv = {"/nonexistent/git"}}, "failed to run git rebase x: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto result = run_git_status(c.command, "git rebase x");
    if (!c.error) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      // ASSERT stops the case here, so message() is never read from a successful result.
      ASSERT_FALSE(result) << c.error;
      EXPECT_EQ(result.error().kind(), OmbrelCliError::Kind::CommandError);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

TEST(GitCommand, PassesEveryArgumentAsItIs) {
  EXPECT_EQ(git_command({"fetch", "--end-of-options", "origin", "-x:-x"}).argv,
            (std::vector<std::string>{"git", "fetch", "--end-of-options", "origin", "-x:-x"}));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
