/*
 * Tests the unified diff writer at three levels: `append_file_diff` on single paths given pairs of
 * `DiffSide` values, `should_skip_path` on lock files and `node_modules`, and `render_tree_diff`
 * over `MergedTree`s built in a native test store. `numbered` and `numbered_with` build
 * line-numbered texts so that changes sit at known distances, which is what decides how hunks
 * merge. The tree tests fix the output order, skipped paths, conflict text and read failures. They
 * also check the output against git, both by running `git apply` on the text and by comparing its
 * path header lines with git's own diff of a commit.
 */
#include "vcs/vz_unified_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/git_repo.h"
#include "vcs/open_test_repo.h"
#include "testing/tree_fixture.h"
#include "vz_lib/matchers.h"
#include "vz_lib/merged_tree.h"

namespace ombrel_cli {
namespace {

using vz_lib::backend::TreeId;
using vz_lib::backend::TreeValue;
using vz_lib::merge::Merge;
using vz_lib::merged_tree::MergedTree;

// "1\n2\n...n\n"
std::string numbered(int n) {
  std::string text;
  // For example, numbered(3) gives "1\n2\n3\n"; an `n` of zero or less gives the empty string.
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\n";
  return text;
}

// `numbered(n)` with lines `changed` (1-based) replaced by "x".
std::string numbered_with(int n, std::vector<int> changed) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    bool hit = false;
    // A line is replaced when any entry of `changed` equals its number, so numbered_with(3, {2})
    // gives "1\nx\n3\n"; duplicate or out-of-range entries change nothing more.
    for (int c : changed) hit = hit || c == i;
    text += (hit ? std::string("x") : std::to_string(i)) + "\n";
  }
  return text;
}

// One row of OneFileSections: `name` labels a failing row, `path` goes into every header line, and
// `expected` is exactly what the call must append, the empty string meaning no section at all.
struct SideCase {
  const char* name;
  std::string path;
  DiffSide old_side;
  DiffSide new_side;
  std::string expected;
};

TEST(VzUnifiedDiff, OneFileSections) {
  const std::vector<SideCase> cases = {
      {"both absent", "a", DiffSide::absent(), DiffSide::absent(), ""},
      {"added empty file", "a", DiffSide::absent(), DiffSide::file("", false),
       "diff --git a/a b/a\nnew file mode 100644\n--- /dev/null\n+++ b/a\n"},
      {"added executable file shows 100644", "bin/run", DiffSide::absent(), DiffSide::file("x\ny\n", true),
       "diff --git a/bin/run b/bin/run\nnew file mode 100644\n--- /dev/null\n+++ b/bin/run\n"
       "@@ -1,0 +1,2 @@\n+x\n+y\n"},
      {"deleted file", "a", DiffSide::file("x\n", false), DiffSide::absent(),
       "diff --git a/a b/a\ndeleted file mode 100644\n--- a/a\n+++ /dev/null\n@@ -1,1 +1,0 @@\n-x\n"},
      {"executable bit only", "a", DiffSide::file("x\n", false), DiffSide::file("x\n", true), ""},
      {"added symbolic link", "l", DiffSide::absent(), DiffSide::symlink("target"), ""},
      {"submodule to file", "m", DiffSide::submodule(), DiffSide::file("x\n", false),
       "diff --git a/m b/m\nnew file mode 100644\n--- /dev/null\n+++ b/m\n@@ -1,0 +1,1 @@\n+x\n"},
      {"file replaced by a symbolic link", "a", DiffSide::file("x\n", false), DiffSide::symlink("t"),
       "diff --git a/a b/a\ndeleted file mode 100644\n--- a/a\n+++ /dev/null\n@@ -1,1 +1,0 @@\n-x\n"},
      {"one line without line feed", "a", DiffSide::file("a", false), DiffSide::file("b", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,1 +1,1 @@\n-a\n\\ No newline at end of file\n"
       "+b\n\\ No newline at end of file\n"},
      {"final line feed added", "a", DiffSide::file("p\nq", false), DiffSide::file("p\nq\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n p\n-q\n\\ No newline at end of file\n+q\n"},
      {"carriage returns kept", "a", DiffSide::file("p\r\nq\r\n", false), DiffSide::file("p\r\nr\r\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n p\r\n-q\r\n+r\r\n"},
      {"invalid UTF-8 decoded with U+FFFD", "a", DiffSide::file("ok\n", false), DiffSide::file("b\xff\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,1 +1,1 @@\n-ok\n+b\xef\xbf\xbd\n"},
      {"differing only in bytes that decode alike", "a", DiffSide::file("\xfe\n", false),
       DiffSide::file("\xff\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,1 +1,1 @@\n-\xef\xbf\xbd\n+\xef\xbf\xbd\n"},
      {"a line that is not UTF-8 as context, its line end kept", "a", DiffSide::file("x\xe9\r\ny\n", false),
       DiffSide::file("x\xe9\r\nz\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n x\xef\xbf\xbd\r\n-y\n+z\n"},
      {"equal bytes that are not UTF-8", "a", DiffSide::file("\xfe\n", false), DiffSide::file("\xfe\n", true), ""},
      {"quoted path", "a\tb\"c", DiffSide::absent(), DiffSide::file("x\n", false),
       "diff --git \"a/a\\tb\\\"c\" \"b/a\\tb\\\"c\"\nnew file mode 100644\n--- /dev/null\n+++ \"b/a\\tb\\\"c\"\n"
       "@@ -1,0 +1,1 @@\n+x\n"},
      {"plain path with spaces and UTF-8", "d\xc3\xa9j\xc3\xa0 vu", DiffSide::absent(), DiffSide::file("x\n", false),
       "diff --git a/d\xc3\xa9j\xc3\xa0 vu b/d\xc3\xa9j\xc3\xa0 vu\nnew file mode 100644\n--- /dev/null\n"
       "+++ b/d\xc3\xa9j\xc3\xa0 vu\n@@ -1,0 +1,1 @@\n+x\n"},
      {"conflict against a file", "a", DiffSide::file("x\n", false), DiffSide::non_file_conflict(),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,1 +1,3 @@\n-x\n+<<<<<<< Conflict (non-file)\n"
       "+(complex conflict - file vs non-file)\n+>>>>>>>\n"},
      {"changes six lines apart share a hunk", "a", DiffSide::file(numbered(20), false),
       DiffSide::file(numbered_with(20, {1, 8}), false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,11 +1,11 @@\n-1\n+x\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+x\n 9\n 10\n 11\n"},
      {"changes seven lines apart get two hunks", "a", DiffSide::file(numbered(20), false),
       DiffSide::file(numbered_with(20, {1, 9}), false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n"
       "@@ -6,7 +6,7 @@\n 6\n 7\n 8\n-9\n+x\n 10\n 11\n 12\n"},
      {"insertion and deletion shift the new side", "a", DiffSide::file(numbered(12), false),
       DiffSide::file("1\nnew\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", false),
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,4 +1,5 @@\n 1\n+new\n 2\n 3\n 4\n"
       "@@ -9,4 +10,3 @@\n 9\n 10\n 11\n-12\n"},
  };
  for (const SideCase& c : cases) {
    // Starting from non-empty text checks that the call appends after what is already there rather
    // than replacing it.
    std::string out = "previous\n";
    append_file_diff(out, c.path, c.old_side, c.new_side);
    EXPECT_EQ(out, "previous\n" + c.expected) << c.name;
  }
}

// The rows expect a skip for lock-file names in any directory, matched exactly and
// case-sensitively. They also expect one for paths with a `node_modules` directory component, even
// inside a longer name such as my_node_modules, while `node_modules` as the last component is
// kept.
TEST(VzUnifiedDiff, SkippedPaths) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Cargo.lock", true},           {"a/b/yarn.lock", true},       {"pnpm-lock.yaml", true},
      {"web/package-lock.json", true}, {"node_modules/x", true},      {"a/node_modules/b/c", true},
      {"a/my_node_modules/b", true},  {"Cargo.lock.bak", false},     {"CARGO.LOCK", false},
      {"node_modules", false},        {"a/node_modules", false},     {"src/main.rs", false},
  };
  for (const auto& [path, skipped] : cases) EXPECT_EQ(should_skip_path(path), skipped) << path;
}

// Trees written through the engine's native store.
class VzTreeDiffTest : public ::testing::Test {
 protected:
  // Wraps the stored tree as a resolved single-sided merge; the entries are full slash-separated
  // paths, and the store creates the subtrees.
  MergedTree resolved(const std::vector<std::pair<std::string, TreeValue>>& entries) {
    return MergedTree(store_.store(), Merge<TreeId>::resolved(store_.tree(entries)), {});
  }
  MergedTree empty() { return resolved({}); }
  // The matcher takes every path, so anything left out of the text is left out by the writer
  // itself.
  std::expected<std::string, VcsError> render(const MergedTree& from, const MergedTree& to) {
    return render_tree_diff(from, to, vz_lib::matchers::EverythingMatcher());
  }

  // Holds the objects every tree refers to and the backend's `broken` set that the failure tests
  // fill.
  vz_lib::testing::NativeTestStore store_;
};

TEST_F(VzTreeDiffTest, RootTreeAddsEveryFileButSkippedOnes) {
  const MergedTree tree = resolved({{"b/c.txt", store_.file("c\n")},
                                    {"a.txt", store_.file("a\n")},
                                    {"Cargo.lock", store_.file("lock\n")},
                                    {"web/node_modules/x.js", store_.file("x\n")},
                                    {"node_modules", store_.file("file\n")},
                                    {"link", store_.symlink("a.txt")}});
  auto text = render(empty(), tree);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text,
            "diff --git a/a.txt b/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a.txt\n@@ -1,0 +1,1 @@\n+a\n"
            "diff --git a/b/c.txt b/b/c.txt\nnew file mode 100644\n--- /dev/null\n+++ b/b/c.txt\n@@ -1,0 +1,1 @@\n+c\n"
            "diff --git a/node_modules b/node_modules\nnew file mode 100644\n--- /dev/null\n+++ b/node_modules\n"
            "@@ -1,0 +1,1 @@\n+file\n");
  // Identical trees must give the empty string, not headers without hunks.
  auto same = render(tree, tree);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, "");
}

// With no rename detection, new.txt is added and old.txt deleted, in path order; run.sh only gains
// its execute bit and so gets no section.
TEST_F(VzTreeDiffTest, RenameIsDeleteAndAddAndExecutableBitShowsNothing) {
  const MergedTree before = resolved({{"old.txt", store_.file("same\n")}, {"run.sh", store_.file("echo\n")}});
  const MergedTree after = resolved({{"new.txt", store_.file("same\n")}, {"run.sh", store_.file("echo\n", true)}});
  auto text = render(before, after);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text,
            "diff --git a/new.txt b/new.txt\nnew file mode 100644\n--- /dev/null\n+++ b/new.txt\n"
            "@@ -1,0 +1,1 @@\n+same\n"
            "diff --git a/old.txt b/old.txt\ndeleted file mode 100644\n--- a/old.txt\n+++ /dev/null\n"
            "@@ -1,1 +1,0 @@\n-same\n");
}

TEST_F(VzTreeDiffTest, ConflictsShowTheirMaterialisedText) {
  const TreeId base = store_.tree({{"f", store_.file("a\n")}, {"g", store_.file("a\n")}});
  const TreeId left = store_.tree({{"f", store_.file("b\n")}, {"g", store_.file("b\n")}});
  const TreeId right = store_.tree({{"f", store_.file("c\n")}, {"g", store_.symlink("a")}});
  // The conflicted tree is built from left, base and right, in that order; the expected text
  // labels them side #1, base and side #2.
  const MergedTree conflicted(store_.store(), Merge<TreeId>::from_vec({left, base, right}), {});
  auto text = render(MergedTree(store_.store(), Merge<TreeId>::resolved(base), {}), conflicted);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // For f, the base's "a" survives as a context line inside the materialised markers. For g, one
  // side is a symlink, so it gets the non-file placeholder.
  EXPECT_EQ(*text,
            "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,1 +1,7 @@\n+<<<<<<< side #1\n+b\n+||||||| base\n a\n"
            "+=======\n+c\n+>>>>>>> side #2\n"
            "diff --git a/g b/g\n--- a/g\n+++ b/g\n@@ -1,1 +1,3 @@\n-a\n+<<<<<<< Conflict (non-file)\n"
            "+(complex conflict - file vs non-file)\n+>>>>>>>\n");
}

TEST_F(VzTreeDiffTest, ReadFailuresFailTheWholeText) {
  const TreeValue good = store_.file("good\n");
  const TreeValue bad = store_.file("bad\n");
  const MergedTree before = resolved({{"a", good}});
  const MergedTree after = resolved({{"a", good}, {"b", bad}});
  // Marks the bad blob as unreadable only after both trees are built, so only reading its content
  // for the diff fails.
  store_.backend().broken.insert(bad.as_file()->id.hex());
  auto text = render(before, after);
  // A single failed read yields an error of kind Other and no partial text.
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), VcsError::Kind::Other);
  EXPECT_TRUE(text.error().message().starts_with("failed to read content: ")) << text.error().message();

}

// Even though everything under node_modules is skipped, the changed directory still has to be read
// to walk the trees, so a broken subtree fails the whole render.
TEST_F(VzTreeDiffTest, UnreadableDirectoryFailsEvenUnderASkippedPath) {
  const TreeValue other = store_.file("other\n");
  const MergedTree before = resolved({{"node_modules/pkg/x", store_.file("x\n")}});
  const MergedTree after = resolved({{"node_modules/pkg/x", other}});
  // Trees are stored by content: the same entries give the directory's id.
  store_.backend().broken.insert(store_.tree({{"x", other}}).hex());
  auto text = render(before, after);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().message().starts_with("diff iteration error: ")) << text.error().message();
}

// The text applies with `git apply` to a git repository holding the same
// base, and gives exactly the new files.
TEST_F(VzTreeDiffTest, GitAppliesTheTextToTheSameBase) {
  // A `before` of nullopt means the path is absent from the base; an `after` of nullopt means it
  // is deleted.
  struct FileChange {
    std::string path;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const std::vector<FileChange> changes = {
      {"numbers.txt", numbered(40), numbered_with(40, {1, 8, 20, 21, 40})},
      {"crlf.txt", "one\r\ntwo\r\nthree\r\n", "one\r\n2\r\nthree\r\n"},
      {"no-final-lf.txt", "a\nb", "a\nc"},
      {"gains-final-lf.txt", "a\nb", "a\nb\n"},
      {"loses-final-lf.txt", "a\nb\n", "a\nb"},
      {"emptied.txt", "a\nb\n", ""},
      {"deleted.txt", "gone\n", std::nullopt},
      {"renamed-from.txt", "moved\n", std::nullopt},
      {"renamed-to.txt", std::nullopt, "moved\n"},
      {"dir/added.txt", std::nullopt, "new\nfile\n"},
      {"dir/added-empty.txt", std::nullopt, ""},
      {"tab\tand \"quote\".txt", "q\n", "Q\n"},
  };
  testing::GitRepo git;
  std::vector<std::pair<std::string, TreeValue>> before;
  std::vector<std::pair<std::string, TreeValue>> after;
  // The base content goes both into the git checkout, committed below, and into the store, so the
  // diff and the repository start from the same files.
  for (const FileChange& change : changes) {
    if (change.before) {
      git.write(change.path, *change.before);
      before.emplace_back(change.path, store_.file(*change.before));
    }
    if (change.after) after.emplace_back(change.path, store_.file(*change.after));
  }
  git.commit_all("base");
  auto text = render(resolved(before), resolved(after));
  ASSERT_TRUE(text.has_value()) << text.error().message();

  // The check runs first, so a text that does not apply reports git's stderr and the text itself
  // before the working tree is touched.
  const common::CapturedOutput check = git.git_result({"apply", "--check", "-"}, *text);
  ASSERT_TRUE(check.status.success()) << check.stderr_bytes << *text;
  git.git({"apply", "-"}, *text);
  for (const FileChange& change : changes) {
    const std::filesystem::path file = git.path() / change.path;
    // Deleted and renamed-from paths must be gone after the patch.
    if (!change.after) {
      EXPECT_FALSE(std::filesystem::exists(file)) << change.path;
      continue;
    }
    // Reading in binary keeps CRLF endings and missing final line feeds exact for the comparison.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, *change.after) << change.path;
  }
}

// The header lines that name paths.
std::vector<std::string> path_lines(std::string_view text) {
  // Splits the text on '\n' and keeps only the lines that name paths; a final line without a line
  // feed is still seen.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("diff --git ") || line.starts_with("--- ") || line.starts_with("+++ ")) {
      lines.emplace_back(line);
    }
    // One past the line feed; when that lands past the end, the loop stops.
    at = end + 1;
  }
  return lines;
}

// Paths are written as the git side writes them: quoted with escapes when
// they hold control characters, '"' or '\', unchanged otherwise (the git
// side also quotes other non-ASCII paths; here they stay as they are).
TEST_F(VzTreeDiffTest, PathsAreWrittenAsTheGitSideWritesThem) {
  // The tab, newline, quote, backslash and bell names force quoting with escapes, while the plain
  // and space-holding names stay unquoted.
  const std::vector<std::string> paths = {"plain.txt", "with space.txt", "tab\there", "new\nline",
                                          "quote\"d", "back\\slash", "bell\a.txt"};
  testing::GitRepo git;
  git.write("keep", "k\n");
  git.commit_all("base");
  std::vector<std::pair<std::string, TreeValue>> after = {{"keep", store_.file("k\n")}};
  for (const std::string& path : paths) {
    git.write(path, "x\n");
    after.emplace_back(path, store_.file("x\n"));
  }
  git.commit_all("paths");
  // Opens the same checkout through the backend, whose HEAD commit's `diff` is the git side's text
  // for adding these paths.
  auto backend = open_test_repo(git);
  ASSERT_NE(backend, nullptr);
  auto commit = backend->get_commit("HEAD");
  ASSERT_TRUE(commit.has_value()) << commit.error().message();
  auto text = render(resolved({{"keep", store_.file("k\n")}}), resolved(after));
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // Only the path header lines are compared, since both sides add the same "x\n" content.
  EXPECT_EQ(path_lines(*text), path_lines(commit->diff));
  // Each added file contributes three path lines (diff --git, --- and +++), so seven paths give
  // 21.
  EXPECT_EQ(path_lines(*text).size(), 3 * paths.size());
}

}  // namespace
}  // namespace ombrel_cli
