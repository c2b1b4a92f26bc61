/*
 * Tests the `repo` grammar table-first. Each case gives the words after `repo` and either the
 * expected `RepoCommand` or the kind of error that should reject it. The second test parses one
 * argument list through the top-level `clone` and through `repo clone` and checks that both yield
 * the same `CloneArgs`.
 */
#include <gtest/gtest.h>

#include "grammar/platform/grammar_test_util.h"
#include "grammar/platform/platform_cli.h"

namespace ombrel_cli {
namespace {

using cli::ErrorKind;
using testing::rejected;

TEST(RepoGrammar, CommandLines) {
  // Builds 200 `--exact-name bN` pairs, b0 through b199, to show that the parser accepts more than
  // the 128 stated in the help text.
  std::vector<std::string> two_hundred_names;
  std::vector<std::string> two_hundred_args = {"branches"};
  for (int i = 0; i < 200; ++i) {
    two_hundred_names.push_back("b" + std::to_string(i));
    two_hundred_args.push_back("--exact-name");
    two_hundred_args.push_back(two_hundred_names.back());
  }
  testing::expect_cases<RepoCommand>(
      "repo", build_repo, read_repo,
      {
          {{"list", "--limit", "3"}, RepoList{.pagination = {.limit = 3}}},
          {{"view"}, RepoView{}},
          {{"view", "team/widgets"}, RepoView{.repo = "team/widgets"}},
          {{"view", "-R", "team/widgets"}, rejected(ErrorKind::UnknownArgument)},
          {{"view", "a/b", "c/d"}, rejected(ErrorKind::UnknownArgument)},
          {{"create", "demo"}, RepoCreate{.name = "demo"}},
          {{"create", "demo", "--private", "--auto-init", "--owner", "team", "--description", "d",
            "--default-branch", "trunk"},
           RepoCreate{.name = "demo",
                      .owner = "team",
                      .description = "d",
                      .private_ = true,
                      .auto_init = true,
                      .default_branch = "trunk"}},
          {{"create", "demo", "--public"}, RepoCreate{.name = "demo", .public_ = true}},
          {{"create", "demo", "--private", "--public"}, rejected(ErrorKind::ArgumentConflict)},
          {{"create"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"edit", "--private", "false"}, RepoEdit{.private_ = false}},
          {{"edit", "--private", "true", "team/widgets"},
           RepoEdit{.repo = "team/widgets", .private_ = true}},
          {{"edit", "--private", "no"}, rejected(ErrorKind::InvalidValue)},
          {{"edit"}, RepoEdit{}},
          {{"branches", "--exact-name", "main", "--exact-name", "dev"},
           RepoBranches{.exact_names = {"main", "dev"}}},
          {two_hundred_args, RepoBranches{.exact_names = two_hundred_names}},
          {{"branches", "--query", "rel"}, RepoBranches{.query = "rel"}},
          {{"branches", "--prefix", "rel"}, rejected(ErrorKind::UnknownArgument)},
          {{"clone", "team/widgets", "dir", "--depth", "1"},
           RepoClone{{.repo = "team/widgets", .directory = "dir", .depth = 1}}},
          {{"clone"}, rejected(ErrorKind::MissingRequiredArgument)},
          {{"fork", "team/widgets"}, RepoFork{.repo = "team/widgets"}},
          {{"activity-summary", "--json"}, RepoActivitySummary{.json = true}},
          {{"release-tag-range-default", "team/widgets", "--tag-name", "v2"},
           RepoReleaseTagRangeDefault{.repo = "team/widgets", .tag_name = "v2"}},
          {{"delete", "team/widgets"}, RepoDelete{.repo = "team/widgets"}},
          {{"context", "-R", "team/widgets", "--json"},
           RepoContext{.repo = "team/widgets", .json = true}},
          {{}, rejected(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand)},
      });
}

TEST(RepoGrammar, CloneAndRepoCloneReadTheSameRecord) {
  std::vector<std::string> args = {"team/widgets", "dir", "--depth", "1"};
  auto top = testing::parse_group("clone", build_clone, read_clone, args);
  // Prepending `clone` turns the top-level argument list into the `repo clone` one.
  args.insert(args.begin(), "clone");
  auto nested = testing::parse_group("repo", build_repo, read_repo, args);
  ASSERT_TRUE(top.has_value());
  ASSERT_TRUE(nested.has_value());
  // Only the `args` member is compared, since `RepoClone` just wraps `CloneArgs`.
  EXPECT_EQ(std::get<RepoClone>(*nested).args, *top);
}

}  // namespace
}  // namespace ombrel_cli
