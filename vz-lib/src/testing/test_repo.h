// Test fixture: a repository on the real stores in a temporary directory
// (native commit store, file-based operation log, default index), loaded
// through a RepoLoader, with helpers that write trees and commits.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_temp_dir.h"
#include "vz_lib/commit.h"
#include "vz_lib/merged_tree.h"
#include "vz_lib/mutable_repo.h"
#include "vz_lib/repo.h"
#include "vz_lib/transaction.h"

namespace vz_lib::testing {

// Creates the directories and type files of a repository with the native
// commit store under `repo_dir` and records the root operation as the head.
void init_native_repo_dir(const std::filesystem::path& repo_dir);
// The same with the git object store over the git directory `git_dir`.
void init_git_repo_dir(const std::filesystem::path& repo_dir, const std::filesystem::path& git_dir);

// The loader of a repository made by init_native_repo_dir.
repo::RepoLoader native_repo_loader(const settings::UserSettings& settings, const std::filesystem::path& repo_dir);

class TestRepo {
 public:
  // The user "Test User <test.user@example.com>", plus `toml`.
  explicit TestRepo(std::string_view toml = "");

  const std::filesystem::path& path() const { return dir_.path(); }
  const repo::RepoLoader& loader() const { return loader_; }
  const std::shared_ptr<const store::Store>& store() const { return loader_.store(); }
  // The repository at the head operation (reconciling as loads do).
  std::shared_ptr<const repo::ReadonlyRepo> head() const;

  // A tree holding exactly `files` (path -> content).
  merged_tree::MergedTree tree(const std::map<std::string, std::string>& files) const;
  // A new commit on `parents` with `files` as its whole tree.
  commit::Commit write(repo::MutableRepo& repo, const std::vector<commit::Commit>& parents,
                       const std::map<std::string, std::string>& files, std::string description = "") const;

 private:
  TestTempDir dir_;
  repo::RepoLoader loader_;
};

}  // namespace vz_lib::testing
