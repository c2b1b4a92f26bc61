// Test fixture: a git repository made by the real `git` in a temporary
// directory, of either hash kind, with a git object store beside it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "util/child_process.h"
#include "vz_lib/git_backend.h"

namespace vz_lib::git_backend::testing {

inline const char* kind_name(const ::testing::TestParamInfo<std::string>& info) {
  return info.param == "sha1" ? "Sha1" : "Sha256";
}

class GitTestRepo {
 public:
  explicit GitTestRepo(const std::string& format) {
    std::filesystem::create_directories(store() / "extra" / "heads");
    std::ofstream(store() / "git_target") << "../repo/.git";
    run_git(root(), {"init", "-q", "--object-format=" + format, "repo"});
  }

  std::filesystem::path root() const { return temp_.path(); }
  std::filesystem::path repo() const { return temp_.path() / "repo"; }
  std::filesystem::path store() const { return temp_.path() / "store"; }

  // Runs git in `dir` with a fixed identity and dates; stdout, trimmed of
  // its last newline. A failure fails the test.
  static std::string run_git(const std::filesystem::path& dir, std::vector<std::string> args,
                             std::string_view input = {}) {
    std::vector<std::string> argv{"git", "-C", dir.string(), "-c", "user.name=Git User", "-c",
                                  "user.email=git@example.com", "-c", "init.defaultBranch=main"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = run_child(argv, input);
    EXPECT_TRUE(out && out->success()) << args[0] << ": " << (out ? out->stderr_bytes : out.error().message());
    if (!out) return {};
    std::string text = std::move(out->stdout_bytes);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string git(std::vector<std::string> args, std::string_view input = {}) const {
    return run_git(repo(), std::move(args), input);
  }
  // Whether `git fsck --strict` finds nothing wrong.
  bool fsck_clean() const {
    auto out = run_child(std::vector<std::string>{"git", "-C", repo().string(), "fsck", "--strict", "--no-dangling"}, "");
    return out && out->success() && out->stdout_bytes.empty();
  }
  // A commit made by git with one file.
  std::string commit_file(const std::string& name, const std::string& content, const std::string& message) {
    std::ofstream(repo() / name) << content;
    git({"add", name});
    git({"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", message});
    return git({"rev-parse", "HEAD"});
  }

  // Writes a file of the working tree, making its directories.
  void write(const std::string& path, const std::string& content) const {
    const auto file = repo() / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  // A commit made by git of everything in the working tree.
  std::string commit_all(const std::string& message = "c") const {
    git({"add", "-A"});
    git({"-c", "core.hooksPath=/dev/null", "commit", "-q", "--allow-empty", "-m", message});
    return git({"rev-parse", "HEAD"});
  }

  std::unique_ptr<GitBackend> load(std::string_view toml = {}) const {
    std::string config = "user.name = \"Engine User\"\nuser.email = \"engine@example.com\"\n";
    config += toml;
    auto backend = GitBackend::load(vz_lib::testing::settings_with(config), store());
    EXPECT_TRUE(backend) << (backend ? "" : backend.error().message());
    return backend ? std::move(*backend) : nullptr;
  }

 private:
  vz_lib::testing::TestTempDir temp_;
};

}  // namespace vz_lib::git_backend::testing
