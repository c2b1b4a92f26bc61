#include "ombrel/api/repo_lookup.h"

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace ombrel_cli::ombrel::api {
namespace {

TEST(RepoParts, TakesTheLastTwoSegmentsOfEveryAddressForm) {
  const std::string_view accepted[] = {
      "team/widgets",
      "team/widgets.git",
      "team/widgets.git.git",
      "team/widgets/",
      "  team/widgets \n",
      "https://host.example/team/widgets.git",
      "https://user:secret@host.example/team/widgets.git",
      "https://host.example:8443/team/widgets",
      "http://host.example/team/widgets",
      "git@host.example:team/widgets.git",
      "ssh://git@host.example:2222/team/widgets.git",
      "https://host.example/git/team/widgets",
      "x/team/widgets",
  };
  for (std::string_view text : accepted) {
    auto parts = repo_parts(text);
    ASSERT_TRUE(parts) << text << ": " << parts.error().message();
    EXPECT_EQ(*parts, (RepoParts{"team", "widgets"})) << text;
  }
  EXPECT_EQ(repo_parts("a/b/c").value(), (RepoParts{"b", "c"}));
  EXPECT_EQ(repo_parts("https://host.example/widgets").value(), (RepoParts{"host.example", "widgets"}));
}

TEST(RepoParts, ShowsWhatWasLeftWhenItCannotSplit) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"widgets", "widgets"},
      {"https://host.example/", "host.example/"},
      {"", ""},
      {"team/..", "team/.."},
      {"../widgets", "../widgets"},
      {"./.", "./."},
  };
  for (const auto& c : cases) {
    auto parts = repo_parts(c.text);
    ASSERT_FALSE(parts) << c.text;
    EXPECT_EQ(parts.error().kind(), OmbrelCliError::Kind::InvalidArguments);
    EXPECT_EQ(parts.error().message(),
              "Invalid arguments: expected repository as OWNER/NAME, got " + std::string(c.shown));
  }
}

TEST(OriginRemote, ReadsTheOriginOfTheCheckout) {
  testing::GitRepo repo;
  repo.git({"remote", "add", "origin", "git@host.example:team/widgets.git"});
  EXPECT_EQ(origin_remote(repo.path()).value(), "git@host.example:team/widgets.git");
  EXPECT_EQ(resolve_repo(std::nullopt, repo.path()).value(), (RepoParts{"team", "widgets"}));
  // An explicit repository wins and git is not asked.
  EXPECT_EQ(resolve_repo(std::string("a/b"), repo.path()).value(), (RepoParts{"a", "b"}));
}

TEST(OriginRemote, FailsWithoutOriginOrCheckout) {
  testing::GitRepo repo;
  testing::TempDir plain;
  for (const auto& dir : {repo.path(), plain.path()}) {
    auto remote = resolve_repo(std::nullopt, dir);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message(),
              "Invalid arguments: could not infer repo from git origin; pass -R OWNER/NAME");
  }
  EXPECT_EQ(resolve_repo(std::string("team/widgets"), plain.path()).value(), (RepoParts{"team", "widgets"}));

  repo.git({"config", "remote.origin.url", ""});
  auto empty = resolve_repo(std::nullopt, repo.path());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "Invalid arguments: expected repository as OWNER/NAME, got ");
}

TEST(CurrentBranch, NamesTheBranchOrSaysWhyNot) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.branch("feature/x");
  repo.checkout("feature/x");
  EXPECT_EQ(current_branch(repo.path()).value(), "feature/x");

  repo.checkout(repo.head());
  auto detached = current_branch(repo.path());
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().message(), "current branch could not be determined");

  testing::TempDir plain;
  auto outside = current_branch(plain.path());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind(), OmbrelCliError::Kind::CommandError);
  EXPECT_TRUE(outside.error().message().starts_with("fatal: not a git repository")) << outside.error().message();
}

}  // namespace
}  // namespace ombrel_cli::ombrel::api
