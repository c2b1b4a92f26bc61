/*
 * Tests diff_to_unified against real git repositories built for each test. Locally rendered text
 * must be a patch git accepts. Commit and range output must equal the backend's own patch text.
 * Pull-request inputs must take the pull-request path. expect_applies checks a patch forward on a
 * checkout of the old side and in reverse on the working tree.
 */
#include "command/diff/diff_to_unified.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command/diff/options_for_tests.h"
#include "support/git_repo.h"
#include "vcs/open_test_repo.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
namespace cr = commit_reference;
using testing::GitRepo;
using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Fails the test on an error but still returns empty text, so the caller's comparisons run too.
std::string unified(const VcsBackend& backend, DiffOptions options = {}) {
  auto text = diff_to_unified(std::move(options), backend);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

// `git apply --check` of `patch` against a clean checkout of `rev` (an
// empty directory when `rev` is empty), and in reverse against the working
// tree, so that both sides of every file are what the patch claims.
void expect_applies(const GitRepo& repo, const std::string& patch, const std::string& rev) {
  ASSERT_FALSE(patch.empty());
  TempDir dir;
  const fs::path checkout = dir.path() / "old";
  // With no rev the old side is an empty directory, as in a repository without commits.
  if (rev.empty()) {
    fs::create_directories(checkout);
  } else {
    // A detached worktree gives a clean copy of rev and leaves the repository's own checkout
    // alone.
    repo.git({"worktree", "add", "-q", "--detach", checkout.string(), rev});
  }
  auto forward = repo.git_result({"-C", checkout.string(), "apply", "--check", "-"}, patch);
  EXPECT_TRUE(forward.status.success()) << forward.stderr_bytes << "\n" << patch;
  // The reverse check on the working tree confirms the new side of every file.
  auto reverse = repo.git_result({"apply", "--check", "-R", "-"}, patch);
  EXPECT_TRUE(reverse.status.success()) << reverse.stderr_bytes << "\n" << patch;
  if (!rev.empty()) repo.git({"worktree", "remove", "--force", checkout.string()});
}

// A working tree with most kinds of change against its last commit.
void make_varied_changes(GitRepo& repo) {
  // The base commit; below, every file here is changed, removed, renamed or retargeted.
  repo.write("plain.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
  repo.write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
  repo.write("no-eol.txt", "first\nlast");
  repo.write("to-delete.txt", "bye\n");
  repo.write("to-empty.txt", "something\n");
  repo.write("old-name.txt", "moved content\n");
  repo.write("dir/nested.txt", "n\n");
  repo.symlink("link", "plain.txt");
  repo.write("odd\tname\n.txt", "odd\n");
  repo.commit_all("base");

  // Left uncommitted, so the working-tree diff covers a content edit, CRLF lines, a lost final
  // newline, a deletion, an emptied file, a staged rename, an untracked file, a name with a tab
  // and a newline, an empty new file and a retargeted symlink.
  repo.write("plain.txt", "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\nELEVEN\n12\n");
  repo.write("crlf.txt", "one\r\n2\r\nthree\r\n");
  repo.write("no-eol.txt", "first\nchanged last");
  repo.remove("to-delete.txt");
  repo.write("to-empty.txt", "");
  repo.git({"mv", "old-name.txt", "new-name.txt"});
  repo.write("dir/nested.txt", "n\nmore\n");
  repo.write("untracked.txt", "fresh\n");
  repo.write("odd\tname\n.txt", "odder\n");
  repo.write("empty-new.txt", "");
  repo.remove("link");
  repo.symlink("link", "dir/nested.txt");
}

TEST(DiffToUnified, WorkingTreeAppliesToTheOldTree) {
  GitRepo repo;
  make_varied_changes(repo);
  auto git = open_test_repo(repo);
  const std::string text = unified(*git);
  // The symlink is a one-line change of its target text with no final newline, and the empty new
  // file gets a header but no hunk.
  EXPECT_THAT(text, HasSubstr("diff --git a/empty-new.txt b/empty-new.txt\nnew file mode 100644\n"
                              "diff --git a/link b/link\n--- a/link\n+++ b/link\n@@ -1 +1 @@\n"
                              "-plain.txt\n\\ No newline at end of file\n+dir/nested.txt\n"
                              "\\ No newline at end of file\n"));
  // An emptied file stays a modification whose hunk ends at +0,0.
  EXPECT_THAT(text, HasSubstr("diff --git a/to-empty.txt b/to-empty.txt\n--- a/to-empty.txt\n"
                              "+++ b/to-empty.txt\n@@ -1 +0,0 @@\n-something\n"));
  // The staged rename shows as a deletion plus an addition.
  EXPECT_THAT(text, HasSubstr("diff --git a/old-name.txt b/old-name.txt\ndeleted file mode 100644\n"));
  EXPECT_THAT(text, HasSubstr("diff --git a/new-name.txt b/new-name.txt\nnew file mode 100644\n"));
  EXPECT_THAT(text, HasSubstr("-two\r\n+2\r\n"));
  // Paths holding a tab or newline are quoted with C-style escapes in the header.
  EXPECT_THAT(text, HasSubstr("diff --git \"a/odd\\tname\\n.txt\" \"b/odd\\tname\\n.txt\"\n"));
  expect_applies(repo, text, "HEAD");
}

TEST(DiffToUnified, FromASubdirectory) {
  GitRepo repo;
  make_varied_changes(repo);
  auto git = open_test_repo(repo);
  // Running from a subdirectory must give the same text, because paths are repository-relative.
  const std::string from_top = unified(*git);
  const fs::path saved = fs::current_path();
  fs::current_path(repo.path() / "dir");
  const std::string from_sub = unified(*git);
  fs::current_path(saved);
  EXPECT_EQ(from_sub, from_top);
}

TEST(DiffToUnified, UnbornRepositoryAppliesToNothing) {
  GitRepo repo;
  repo.write("staged.txt", "s\n");
  repo.add({"staged.txt"});
  repo.write("sub/loose.txt", "l\nm");
  auto git = open_test_repo(repo);
  // Without a first commit, both the staged file and the untracked file are new files from
  // /dev/null.
  const std::string text = unified(*git);
  EXPECT_EQ(text,
            "diff --git a/staged.txt b/staged.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/staged.txt\n@@ -0,0 +1 @@\n+s\n"
            "diff --git a/sub/loose.txt b/sub/loose.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/sub/loose.txt\n@@ -0,0 +1,2 @@\n+l\n+m\n\\ No newline at end of file\n");
  expect_applies(repo, text, "");
}

TEST(DiffToUnified, DetachedHead) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("one");
  repo.write("a.txt", "2\n");
  repo.commit_all("two");
  // Checking out HEAD~1 detaches HEAD, and the diff must be against that commit rather than the
  // branch tip.
  repo.checkout("HEAD~1");
  repo.write("a.txt", "detached\n");
  auto git = open_test_repo(repo);
  const std::string text = unified(*git);
  EXPECT_EQ(text, "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-1\n+detached\n");
  expect_applies(repo, text, "HEAD");
}

TEST(DiffToUnified, BinaryFilesGetANotice) {
  GitRepo repo;
  repo.write("img.bin", std::string("\x89PNG\0\0", 6));
  repo.commit_all("base");
  repo.write("img.bin", std::string("\x89PNG\0\1", 6));
  repo.write("new.bin", std::string("\0", 1));
  auto git = open_test_repo(repo);
  // Binary files get only a notice line, whether changed or new, so no content is written for
  // them.
  EXPECT_EQ(unified(*git),
            "diff --git a/img.bin b/img.bin\nBinary files a/img.bin and b/img.bin differ\n"
            "diff --git a/new.bin b/new.bin\nBinary files a/new.bin and b/new.bin differ\n");
}

TEST(DiffToUnified, CommitsAndRangesPassTheRepositoryPatchThrough) {
  GitRepo repo;
  repo.write("a.txt", "base\n");
  repo.write("Cargo.lock", "v1\n");
  repo.commit_all("base");
  repo.branch("feature");
  repo.write("main.txt", "main only\n");
  repo.commit_all("main work");
  repo.checkout("feature");
  repo.write("a.txt", "feature\n");
  repo.write("Cargo.lock", "v2\n");
  repo.write("web/node_modules/pkg/index.js", "x\n");
  repo.commit_all("feature work");
  repo.write("f2.txt", "second\n");
  repo.commit_all("more feature work");
  auto git = open_test_repo(repo);

  // HEAD~1 is the "feature work" commit, which also touched Cargo.lock and a node_modules file;
  // its patch must equal git's diff of a.txt alone.
  const std::string head_1 = unified(*git, with_references(cr::Single{"HEAD~1"}));
  EXPECT_EQ(head_1, git->get_commit("HEAD~1")->diff);
  EXPECT_EQ(head_1, repo.git({"diff", "--no-color", "HEAD~2", "HEAD~1", "--", "a.txt"}));

  // Two dots compare the tips, so main.txt from main shows up as removed.
  const std::string two_dot = unified(*git, with_references(cr::Range{"main", "feature"}));
  EXPECT_EQ(two_dot, *git->get_range_diff("main", "feature", false));
  EXPECT_THAT(two_dot, HasSubstr("a/main.txt"));
  // Three dots start at the merge base, so main.txt is absent and only a.txt and f2.txt remain.
  const std::string three_dot = unified(*git, with_references(cr::MergeBaseRange{"main", "feature"}));
  EXPECT_EQ(three_dot, *git->get_range_diff("main", "feature", true));
  EXPECT_EQ(three_dot,
            repo.git({"diff", "--no-color", "main...feature", "--", "a.txt", "f2.txt"}));
  for (const std::string& text : {head_1, two_dot, three_dot}) {
    EXPECT_THAT(text, Not(HasSubstr("Cargo.lock")));
    EXPECT_THAT(text, Not(HasSubstr("node_modules")));
  }

  // A bad reference returns the backend's error text, and a name starting with '-' is refused.
  auto bad = diff_to_unified(with_references(cr::Single{"no-such"}), *git);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid reference: no-such");
  bad = diff_to_unified(with_references(cr::Range{"main", "-x"}), *git);
  EXPECT_EQ(bad.error(), "invalid reference: references cannot start with '-': -x");
}

TEST(DiffToUnified, FileFilterRendersHere) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("b.txt", "1\n");
  repo.commit_all("base");
  repo.write("a.txt", "2\n");
  repo.write("b.txt", "2\n");
  repo.commit_all("change");
  repo.write("a.txt", "3\n");
  auto git = open_test_repo(repo);

  // With --file even a single commit is rendered locally, and only b.txt is kept although a.txt
  // changed too.
  const std::string filtered =
      unified(*git, with_references(cr::Single{"HEAD"}, std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(filtered, "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-1\n+2\n");
  const std::string working = unified(*git, with_references(std::nullopt, std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(working, "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-2\n+3\n");
  // "." names no file exactly, so nothing is kept.
  EXPECT_EQ(unified(*git, with_references(std::nullopt, std::vector<std::string>{"."})), "");
}

TEST(DiffToUnified, RangeIntoTheWorkingTree) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.write("b.txt", "1\n");
  repo.commit_all("base");
  repo.branch("start");
  repo.write("a.txt", "2\n");
  repo.commit_all("committed");
  repo.write("a.txt", "3\n");
  repo.write("c.txt", "new\n");
  auto git = open_test_repo(repo);
  // start..- compares start with the files on disk, so a.txt's committed and uncommitted edits
  // join in one hunk, and untracked c.txt is new.
  const std::string text = unified(*git, with_references(cr::RangeWithWorkingTree{"start"}));
  EXPECT_EQ(text,
            "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-1\n+3\n"
            "diff --git a/c.txt b/c.txt\nnew file mode 100644\n--- /dev/null\n+++ b/c.txt\n"
            "@@ -0,0 +1 @@\n+new\n");
  expect_applies(repo, text, "start");
}

TEST(DiffToUnified, NothingChangedIsTheEmptyText) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("base");
  auto git = open_test_repo(repo);
  // A clean working tree gives empty text, not an error.
  EXPECT_EQ(unified(*git), "");
}

TEST(DiffToUnified, PullRequestReferencesGoToThePlatform) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("base");
  auto git = open_test_repo(repo);
  // A repository text that is not owner/repo fails before anything is sent,
  // which shows the pull-request source was chosen.
  DiffOptions pr;
  pr.pr = "42";
  pr.origin = "octo";
  EXPECT_EQ(diff_to_unified(pr, *git).error(), "Invalid repo format: octo");
  // A --pr that is neither a number nor an address is refused when it is parsed.
  pr.pr = "nope";
  EXPECT_EQ(diff_to_unified(pr, *git).error(), "Invalid PR reference: nope. Use a PR number or URL.");
  // A number alone is a pull request, never a commit.
  DiffOptions single = with_references(cr::Single{"42"});
  // A three-part origin is refused too, which shows the bare number took the pull-request path.
  single.origin = "a/b/c";
  EXPECT_EQ(diff_to_unified(single, *git).error(), "Invalid repo format: a/b/c");
}

}  // namespace
}  // namespace ombrel_cli
