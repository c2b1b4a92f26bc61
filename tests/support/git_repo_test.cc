/*
 * Tests GitRepo against the real git program. They cover the branch named at init, ids that stay
 * the same for repeated steps, the fixed identity with its minute-per-commit clock, and file
 * modes, symlinks and deletions in trees. They also cover branches and tags, pushing to a bare
 * remote, and the failure behaviour of git() next to git_result().
 */
#include "support/git_repo.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

TEST(GitRepo, InitialisesWithTheGivenBranch) {
  GitRepo repo({.initial_branch = "trunk"});
  EXPECT_TRUE(fs::is_directory(repo.path() / ".git"));
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "trunk\n");
}

TEST(GitRepo, SameStepsGiveTheSameCommitIds) {
  auto build = [] {
    GitRepo repo;
    repo.write("a.txt", "one\n");
    std::string first = repo.commit_all("first");
    repo.write("a.txt", "two\n");
    std::string second = repo.commit_all("second");
    return std::pair{first, second};
  };
  // Two separate temp repositories built by the same steps must agree on both ids, which holds
  // because dates come from each repository's own clock and not from the wall clock.
  const auto a = build();
  const auto b = build();
  EXPECT_EQ(a, b);
  EXPECT_NE(a.first, a.second);
  // Forty hex digits is the length of a SHA-1 object id.
  EXPECT_EQ(a.first.size(), 40u);
}

TEST(GitRepo, CommitsCarryTheFixedIdentityAndAnAdvancingClock) {
  GitRepo repo;
  repo.write("f", "x");
  repo.commit_all("one");
  repo.write("f", "y");
  repo.commit_all("two");
  // The two timestamps differ by 60, one advance_clock step per commit(), and author and committer
  // times match because both dates are set from the same clock.
  EXPECT_EQ(repo.git({"log", "--format=%an <%ae> %at %cn %ct %s"}),
            "Omb Tester <tester@example.com> 1704164705 Omb Tester 1704164705 two\n"
            "Omb Tester <tester@example.com> 1704164645 Omb Tester 1704164645 one\n");
}

TEST(GitRepo, RecordsModesSymlinksAndDeletions) {
  GitRepo repo;
  repo.write("dir/tool.sh", "#!/bin/sh\n");
  repo.set_executable("dir/tool.sh", true);
  repo.write("plain", "p");
  repo.write("gone", "g");
  repo.symlink("link", "plain");
  repo.commit_all("files");
  // Modes are listed as git stores them: 100755 for the executable, 120000 for the symlink and
  // 100644 for the rest, with paths in sorted order.
  EXPECT_EQ(repo.git({"ls-tree", "-r", "--format=%(objectmode) %(path)", "HEAD"}),
            "100755 dir/tool.sh\n100644 gone\n120000 link\n100644 plain\n");

  repo.remove("gone");
  repo.set_executable("dir/tool.sh", false);
  repo.commit_all("changes");
  // Clearing the exec bit shows as a modification even though the content is unchanged.
  EXPECT_EQ(repo.git({"diff", "--name-status", "HEAD~1", "HEAD"}), "M\tdir/tool.sh\nD\tgone\n");
}

TEST(GitRepo, BranchesCheckoutsAndTags) {
  GitRepo repo;
  repo.write("f", "1");
  const std::string base = repo.commit_all("base");
  repo.branch("feature");
  repo.checkout("feature");
  repo.write("f", "2");
  const std::string tip = repo.commit_all("on feature");
  repo.tag("light");
  repo.tag("v1", base, "release one");
  EXPECT_EQ(repo.rev_parse("main"), base);
  EXPECT_EQ(repo.rev_parse("light"), tip);
  // The annotated tag names a tag object, so ^{commit} peels it to the commit it points at.
  EXPECT_EQ(repo.rev_parse("v1^{commit}"), base);
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1"}), "tag\n");
  repo.checkout("main");
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(read_file(repo.path() / "f"), "1");
}

TEST(GitRepo, BareRemoteReceivesPushes) {
  GitRepo remote({.bare = true});
  GitRepo local;
  local.write("f", "x");
  const std::string id = local.commit_all("first");
  local.git({"remote", "add", "origin", remote.path().string()});
  local.git({"push", "-q", "origin", "main"});
  EXPECT_EQ(remote.rev_parse("main"), id);
}

TEST(GitRepo, GitFailureFailsTheTest) {
  GitRepo repo;
  // EXPECT_NONFATAL_FAILURE checks that git() recorded a failure containing the given text, and
  // the exception thrown after it is caught so that it does not end this test.
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          repo.git({"rev-parse", "--verify", "no-such-branch"});
        } catch (const std::runtime_error&) {
        }
      },
      "git rev-parse --verify no-such-branch failed");
  EXPECT_FALSE(repo.git_result({"rev-parse", "--verify", "no-such-branch"}).status.success());
}

}  // namespace
}  // namespace ombrel_cli::testing
