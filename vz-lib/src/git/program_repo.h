// The repository door over the git program, for SHA-256 repositories (which
// the linked library cannot open): "cat-file --batch" kept running for
// reads, "for-each-ref" and "update-ref --stdin" for references, "diff-tree
// -z" for renames and copies. Objects are hashed and written as loose
// object files by this process (loose_objects.h).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "git/git_repo.h"

namespace vz_lib::git_backend {

// `common_dir` holds the repository's "objects" directory; `overrides` go to
// every run of the program as "-c key=value", in order.
RepoResult<std::unique_ptr<GitRepo>> open_program_repo(const std::filesystem::path& git_dir,
                                                       const std::filesystem::path& common_dir,
                                                       ConfigOverrides overrides,
                                                       const std::filesystem::path& git_program);

}  // namespace vz_lib::git_backend
