#include "testing/git_env.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/test_temp_dir.h"
#include "util/child_process.h"

namespace vz_lib::testing {
namespace {

// git's standard output, trimmed of its last newline; a failure fails the test.
std::string git(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = run_child(argv, "");
  EXPECT_TRUE(out && out->success()) << args[0] << ": " << (out ? out->stderr_bytes : out.error().message());
  std::string text = out ? out->stdout_bytes : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Whatever a build machine, a shell or a git hook exported, git as the tests
// run it works in the repository it is pointed at, reads no configuration
// but the sealed home's, and commits as the test identity at git's clock.
TEST(SealedEnvironment, GitSeesNoneOfWhatTheCallerExported) {
  TestTempDir dir;
  write_file(dir.path() / "home" / ".gitconfig", "[user]\n\tname = Intruder\n\temail = intruder@example.com\n");
  write_file(dir.path() / "global", "[user]\n\tname = Intruder\n");
  const std::pair<const char*, std::string> exported[] = {
      {"HOME", (dir.path() / "home").string()},
      {"XDG_CONFIG_HOME", (dir.path() / "home").string()},
      {"GIT_DIR", (dir.path() / "elsewhere").string()},
      {"GIT_WORK_TREE", dir.path().string()},
      {"GIT_INDEX_FILE", (dir.path() / "index").string()},
      {"GIT_OBJECT_DIRECTORY", (dir.path() / "objects").string()},
      {"GIT_CONFIG_GLOBAL", (dir.path() / "global").string()},
      {"GIT_CONFIG_PARAMETERS", "'user.name'='Intruder'"},
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "user.email"},
      {"GIT_CONFIG_VALUE_0", "intruder@example.com"},
      {"GIT_AUTHOR_NAME", "Intruder"},
      {"GIT_AUTHOR_EMAIL", "intruder@example.com"},
      {"GIT_AUTHOR_DATE", "1 +0000"},
      {"GIT_COMMITTER_NAME", "Intruder"},
      {"GIT_COMMITTER_EMAIL", "intruder@example.com"},
      {"GIT_COMMITTER_DATE", "1 +0000"},
      {"EMAIL", "intruder@example.com"},
  };
  for (const auto& [name, value] : exported) ::setenv(name, value.c_str(), 1);

  seal_environment();
  for (const auto& [name, value] : exported) {
    const char* now = ::getenv(name);
    EXPECT_TRUE(now == nullptr || value != now) << name;
  }
  const std::string repo = (dir.path() / "repo").string();
  git({"init", "-q", repo});
  git({"-C", repo, "commit", "-q", "--allow-empty", "-m", "sealed"});
  EXPECT_EQ(git({"-C", repo, "rev-parse", "--absolute-git-dir"}), repo + "/.git");
  const std::string identity = std::string(kGitName) + " <" + kGitEmail + ">";
  EXPECT_EQ(git({"-C", repo, "log", "-1", "--format=%an <%ae>|%cn <%ce>"}), identity + "|" + identity);
  EXPECT_NE(git({"-C", repo, "log", "-1", "--format=%at"}), "1");
}

}  // namespace
}  // namespace vz_lib::testing
