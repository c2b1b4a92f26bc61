/*
 * Checks the ignore chain against git's own check-ignore on one tree of ignore files. It also
 * checks two chain rules directly: nodes without patterns are skipped as parents, and paths that
 * are not regular files add no node. engine_ignores replays the top-down walk, so an ignored
 * parent directory hides everything beneath it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "gitignore/ignore_patterns.h"
#include "testing/test_temp_dir.h"
#include "util/child_process.h"
#include "vz_lib/gitignore.h"

namespace vz_lib::gitignore {
namespace {

using testing::write_file;

// Whether the chain, walked as the snapshot walks (a directory first),
// ignores `path`.
bool engine_ignores(const std::filesystem::path& root, const std::string& path, bool is_dir) {
  // The root file has an empty prefix, so its patterns see the full relative path.
  auto node = *GitIgnoreFile::chain_file(GitIgnoreFile::empty(), "", root / ".gitignore");
  std::string prefix;
  std::stringstream components(path);
  std::string component;
  std::vector<std::string> parts;
  while (std::getline(components, component, '/')) parts.push_back(component);
  // Each parent directory is checked and then entered, adding its .gitignore with the directory's
  // path as the prefix. For "sub/deeper/t.tmp" the prefixes are "sub" and then "sub/deeper"; the
  // last part is the entry itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    prefix += (prefix.empty() ? "" : "/") + parts[i];
    // An ignored directory hides everything below it, because the walk never enters it.
    if (node->is_ignored(prefix, true)) return true;
    // A directory without a .gitignore leaves the chain as it is.
    node = *GitIgnoreFile::chain_file(node, prefix, root / prefix / ".gitignore");
  }
  return node->is_ignored(path, is_dir);
}

TEST(GitIgnoreFile, AgreesWithGitCheckIgnore) {
  testing::TestTempDir dir;
  const auto root = dir.path();
  // The root file covers comments, anchoring, directory-only patterns, escaped and trailing
  // blanks, negation, "**", classes, case and escaped '#' and '!'.
  write_file(root / ".gitignore",
             "# comment\n*.log\nbuild/\n/anchored.txt\ndoc/*.md\n**/deep/x\nsp\\ \ntrail   \n!important.log\n"
             "a/**/z\n[abc]?.c\n*.O\n\\#hash\n\\!bang\nnested/**\n");
  write_file(root / "sub/.gitignore", "!keep.log\n*.tmp\n/only-here\n");
  write_file(root / "a/.gitignore", "*.o\n");
  // A file holding only a comment and a blank line yields a node with no patterns.
  write_file(root / "empty/.gitignore", "# nothing\n\n");
  const std::vector<std::string> files = {
      "x.log",          "sub/keep.log",      "sub/other.log",  "keep.log",       "important.log",
      "build/out",      "src/build",         "anchored.txt",   "sub/anchored.txt", "doc/a.md",
      "doc/sub/a.md",   "q/deep/x",          "deep/x",         "sp ",            "trail",
      "a/z",            "a/b/c/z",           "b1.c",           "d1.c",           "x.o",
      "a/b/c.o",        "x.O",               "#hash",          "!bang",          "nested/in/file",
      "sub/t.tmp",      "sub/deeper/t.tmp",  "sub/only-here",  "sub/deeper/only-here", "empty/x.log",
      "empty/f/y.tmp"};
  for (const auto& f : files) write_file(root / f, "x");
  std::filesystem::create_directories(root / "src");

  std::string input;
  for (const auto& f : files) input += f + "\n";
  // --no-index makes git judge the paths by the ignore files alone, not by whether they are
  // tracked. --stdin reads one path per line, and git prints back the paths it ignores.
  std::vector<std::string> argv = {"git", "-C", root.string(), "check-ignore", "--no-index", "--stdin"};
  // check-ignore needs a repository, so one is created first.
  ASSERT_TRUE(run_child(std::vector<std::string>{"git", "-C", root.string(), "init", "-q"}, ""));
  auto out = run_child(argv, input);
  ASSERT_TRUE(out);
  std::set<std::string> git_ignored;
  std::stringstream lines(out->stdout_bytes);
  for (std::string line; std::getline(lines, line);) git_ignored.insert(line);
  // With an empty answer the loop below would pass only where the engine ignores nothing, so that
  // case is ruled out first.
  ASSERT_FALSE(git_ignored.empty());
  for (const auto& f : files) {
    // Every path is asked as a file, because each one was written as a file.
    EXPECT_EQ(engine_ignores(root, f, false), git_ignored.contains(f)) << f;
  }
  // build/ is directory-only: the same name matches as a directory but not as a file.
  EXPECT_TRUE(engine_ignores(root, "build", true));
  EXPECT_FALSE(engine_ignores(root, "build", false));
}

TEST(GitIgnoreFile, EmptyNodesAreNotLinkedBelow) {
  auto top = GitIgnoreFile::chain(GitIgnoreFile::empty(), "", "*.log\n");
  // This node has no patterns, so the node built below it links straight to top.
  auto empty = GitIgnoreFile::chain(top, "a", "# only a comment\n");
  auto below = GitIgnoreFile::chain(empty, "a/b", "!x.log\n");
  // A node without patterns still answers through its parent.
  EXPECT_TRUE(empty->is_ignored("a/y.log", false));
  // The '!' pattern in the deeper node is nearer, so it wins over *.log from above.
  EXPECT_FALSE(below->is_ignored("a/b/x.log", false));
  EXPECT_TRUE(below->is_ignored("a/b/y.log", false));
}

TEST(GitIgnoreFile, FilesThatAreNotRegularAreAbsent) {
  testing::TestTempDir dir;
  auto base = GitIgnoreFile::empty();
  // A directory named .gitignore.
  std::filesystem::create_directories(dir.path() / "isdir/.gitignore");
  EXPECT_EQ(*GitIgnoreFile::chain_file(base, "", dir.path() / "isdir/.gitignore"), base);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(*GitIgnoreFile::chain_file(base, "", dir.path() / "fifo"), base);
  std::filesystem::create_symlink("missing", dir.path() / "dangling");
  EXPECT_EQ(*GitIgnoreFile::chain_file(base, "", dir.path() / "dangling"), base);
  write_file(dir.path() / "target", "*.x\n");
  std::filesystem::create_symlink("target", dir.path() / "link");
  // A symlink to a regular file is followed and read.
  EXPECT_TRUE((*GitIgnoreFile::chain_file(base, "", dir.path() / "link"))->is_ignored("a.x", false));
}

}  // namespace
}  // namespace vz_lib::gitignore
