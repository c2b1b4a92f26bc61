/*
 * Tests read_repo_layout on fresh repositories of both hash kinds. It must report the kind and
 * common directory, including for a linked worktree and a gitdir link file. It must refuse values
 * and extensions it cannot interpret with the expected messages, yet accept values git accepts. It
 * must also refuse an unparsable file and a non-git directory. One test checks that the store's
 * load reports the layout error as the source of its open failure.
 */
#include "git/repo_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/git_test_repo.h"

namespace vz_lib::git_backend {
namespace {

using testing::GitTestRepo;

class RepoConfigTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Each test gets a new repository whose hash kind is the test parameter.
  RepoConfigTest() : repo_(GetParam()) {}
  std::filesystem::path git_dir() const { return repo_.repo() / ".git"; }
  GitTestRepo repo_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, RepoConfigTest, ::testing::Values("sha1", "sha256"), testing::kind_name);

TEST_P(RepoConfigTest, TellsTheHashKindAndTheCommonDirectory) {
  auto layout = read_repo_layout(git_dir());
  ASSERT_TRUE(layout) << layout.error().message;
  EXPECT_EQ(layout->hash_kind, GetParam() == "sha1" ? HashKind::kSha1 : HashKind::kSha256);
  // The main repository has no commondir file, so its common directory is the git directory
  // itself.
  EXPECT_EQ(layout->common_dir, git_dir());

  // A linked worktree's git directory shares the main one's objects.
  repo_.commit_file("a", "a\n", "first");
  repo_.git({"worktree", "add", "-q", "../linked"});
  auto linked = read_repo_layout(repo_.root() / "linked" / ".git");
  ASSERT_TRUE(linked) << linked.error().message;
  // The paths are compared canonically because the common directory is joined from the commondir
  // file's text, which may be relative.
  EXPECT_EQ(std::filesystem::canonical(linked->common_dir), std::filesystem::canonical(git_dir()));
  EXPECT_EQ(linked->hash_kind, layout->hash_kind);
}

// Each setting is given to `git config` in the repository; the store opens
// none of them.
TEST_P(RepoConfigTest, ValuesThatCannotBeInterpretedRefuseTheRepository) {
  const struct {
    std::string key;
    std::string value;
    std::string error;
  } cases[] = {
      {"core.bare", "maybe", "invalid value for core.bare: 'maybe' is not a boolean"},
      {"core.logAllRefUpdates", "sometimes", "invalid value for core.logallrefupdates: 'sometimes' is not a boolean"},
      {"core.looseCompression", "12", "invalid value for core.loosecompression: '12' is not a compression level"},
      {"core.bigFileThreshold", "huge", "invalid value for core.bigfilethreshold: 'huge' is not a size"},
      {"core.repositoryFormatVersion", "2", "unsupported repository format version 2"},
      {"core.repositoryFormatVersion", "one", "invalid value for core.repositoryformatversion: 'one' is not a number"},
      {"extensions.objectFormat", "sha512", "invalid value for extensions.objectformat: 'sha512'"},
      {"extensions.frobnicate", "true", "unknown repository extension: frobnicate"},
  };
  for (const auto& c : cases) {
    // A new repository per case, so earlier settings do not pile up and only one value is wrong at
    // a time.
    GitTestRepo repo(GetParam());
    // Version 1 is set first, so extension cases reach the extension checks instead of the
    // version-0 refusal.
    repo.git({"config", "core.repositoryFormatVersion", "1"});
    repo.git({"config", c.key, c.value});
    auto layout = read_repo_layout(repo.repo() / ".git");
    ASSERT_FALSE(layout) << c.key;
    EXPECT_THAT(layout.error().message, ::testing::HasSubstr(c.error)) << c.key;

    // The store reports it as an open failure caused by that text.
    auto store = GitBackend::load(vz_lib::testing::settings_with(""), repo.store());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message(), "Failed to open git repository");
    ASSERT_TRUE(store.error().source());
    EXPECT_THAT(store.error().source()->message(), ::testing::HasSubstr(c.error));
  }
}

TEST_P(RepoConfigTest, ValuesGitAcceptsAreAccepted) {
  repo_.git({"config", "core.logAllRefUpdates", "always"});
  repo_.git({"config", "core.bare", "no"});
  repo_.git({"config", "core.looseCompression", "-1"});
  repo_.git({"config", "core.bigFileThreshold", "512m"});
  // Extensions are checked with format version 1; their names in any case.
  repo_.git({"config", "core.repositoryFormatVersion", "1"});
  repo_.git({"config", "extensions.noop", "anything"});
  repo_.git({"config", "extensions.worktreeConfig", "true"});
  repo_.git({"config", "Extensions.PartialClone", "origin"});
  auto layout = read_repo_layout(git_dir());
  EXPECT_TRUE(layout) << layout.error().message;
}

TEST_P(RepoConfigTest, AFileThatDoesNotParseRefusesTheRepository) {
  // An unterminated section header makes the file unparsable, and the error names the local config
  // path.
  std::ofstream(git_dir() / "config", std::ios::app) << "[core\n";
  auto layout = read_repo_layout(git_dir());
  ASSERT_FALSE(layout);
  EXPECT_THAT(layout.error().message, ::testing::HasSubstr("cannot read " + (git_dir() / "config").string()));
}

TEST_P(RepoConfigTest, ObjectFormatNeedsFormatVersionOne) {
  // Written directly: git refuses to work in such a repository.
  std::ofstream(git_dir() / "config", std::ios::app)
      << "[core]\n\trepositoryformatversion = 0\n[extensions]\n\tobjectformat = sha1\n";
  auto layout = read_repo_layout(git_dir());
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().message, "extensions.objectformat needs repository format version 1");
}

TEST_P(RepoConfigTest, OnlyGitDirectoriesOpen) {
  // The worktree's top directory has no HEAD of its own, so it is not a git directory.
  auto top = read_repo_layout(repo_.repo());
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message, "not a git directory: " + repo_.repo().string());
  // A link file names the directory.
  std::ofstream(repo_.root() / "link") << "gitdir: repo/.git\n";
  auto linked = read_repo_layout(repo_.root() / "link");
  ASSERT_TRUE(linked) << linked.error().message;
  // The relative link target is joined to the link's directory without being canonicalised, so a
  // plain comparison holds.
  EXPECT_EQ(linked->common_dir, repo_.root() / "repo/.git");
}

}  // namespace
}  // namespace vz_lib::git_backend
