// A real git repository in a fresh temp directory, built with the real `git`
// program. Every git command runs in a sealed environment (test_env.h: own
// HOME, no system or global configuration, fixed identity), with author and
// committer dates taken from the repository's clock, which starts at
// kGitEpochSeconds and moves on a minute with every commit(), so commits
// made by the same steps always get the same ids.
//
//   GitRepo repo;                         // `git init -b main`
//   repo.write("src/a.txt", "one\n");
//   std::string first = repo.commit_all("first");
//   repo.branch("feature");
//   repo.checkout("feature");
//   repo.write("src/a.txt", "two\n");
//   repo.commit_all("second");
//   std::string log = repo.git({"log", "--format=%s"});
//
// A git command that exits unsuccessfully fails the test: ADD_FAILURE with
// git's error output, then a thrown std::runtime_error that ends the test
// body (git_result() is the form that never fails).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace ombrel_cli::testing {

struct GitRepoOptions {
  std::string initial_branch = "main";
  // A bare repository (a remote to push to or clone from); path() is then
  // the repository directory itself and files cannot be written.
  bool bare = false;
};

class GitRepo {
 public:
  explicit GitRepo(GitRepoOptions options = {});
  GitRepo(const GitRepo&) = delete;
  GitRepo& operator=(const GitRepo&) = delete;

  // The top of the working tree (or the bare repository).
  const std::filesystem::path& path() const { return path_; }
  // HOME of the git commands (empty, yours to fill: e.g. a .gitconfig).
  std::filesystem::path home() const { return root_.path() / "home"; }
  // The environment the git commands run with, for running other programs
  // (omb, hooks) as if in the same world.
  EnvList environment() const;

  // Files, relative to path(). write() creates parent directories and
  // replaces a file; remove() deletes a file or a whole directory.
  void write(const std::filesystem::path& relative, std::string_view bytes) const;
  void remove(const std::filesystem::path& relative) const;
  void chmod(const std::filesystem::path& relative, std::filesystem::perms perms) const;
  void set_executable(const std::filesystem::path& relative, bool executable) const;
  void symlink(const std::filesystem::path& relative, const std::filesystem::path& target) const;

  // `git add -A` without paths, else `git add -- paths...`.
  void add(const std::vector<std::string>& paths = {}) const;
  // Commits what is staged; returns the new commit's full id.
  std::string commit(std::string_view message);
  // add() then commit().
  std::string commit_all(std::string_view message);
  // `git branch -- name start` (start defaults to HEAD).
  void branch(std::string_view name, std::string_view start = "HEAD") const;
  // `git checkout -q rev` (a branch, tag or commit).
  void checkout(std::string_view rev) const;
  // A lightweight tag, or an annotated one when `message` is not empty.
  void tag(std::string_view name, std::string_view target = "HEAD", std::string_view message = "") const;
  // The full id `rev` names.
  std::string rev_parse(std::string_view rev) const;
  std::string head() const { return rev_parse("HEAD"); }

  // The current author/committer date (git's "<seconds> +0000" form) and
  // moving it on.
  std::string date() const;
  void advance_clock(long long seconds);

  // Runs `git args...` in path(); its standard output. Fails the test when
  // git exits unsuccessfully.
  std::string git(const std::vector<std::string>& args, std::string_view stdin_bytes = {}) const;
  // The same without judging the outcome.
  common::CapturedOutput git_result(const std::vector<std::string>& args, std::string_view stdin_bytes = {}) const;

 private:
  TempDir root_;
  std::filesystem::path path_;
  long long clock_ = kGitEpochSeconds;
};

}  // namespace ombrel_cli::testing
