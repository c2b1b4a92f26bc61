// For tests: the git adapter over a test repository.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "vcs/git_backend.h"

namespace ombrel_cli {

// Opens `repo`, failing the test when it cannot. libgit2 reads the user's
// configuration from the test process's HOME, which the test main has
// pointed at an empty home of its own before any test ran.
inline std::unique_ptr<GitBackend> open_test_repo(const testing::GitRepo& repo) {
  auto backend = GitBackend::open(repo.path());
  EXPECT_TRUE(backend.has_value());
  return backend ? std::move(*backend) : nullptr;
}

}  // namespace ombrel_cli
