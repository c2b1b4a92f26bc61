// For tests: the git adapter over a test repository.
#pragma once

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "vcs/git_backend.h"

namespace ombrel_cli {

// Opens `repo`, failing the test when it cannot. libgit2 reads the user's
// configuration once, when it starts, so the test process's HOME is pointed
// at the repository's empty home first to keep the developer's own settings
// out.
inline std::unique_ptr<GitBackend> open_test_repo(const testing::GitRepo& repo) {
  setenv("HOME", repo.home().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  auto backend = GitBackend::open(repo.path());
  EXPECT_TRUE(backend.has_value());
  return backend ? std::move(*backend) : nullptr;
}

}  // namespace ombrel_cli
