// The repository door over the git program, for SHA-256 repositories (which
// the linked library cannot open): "cat-file --batch" kept running for
// reads, "hash-object" for hashes and writes, "for-each-ref" and
// "update-ref --stdin" for references, "diff-tree -z" for renames and copies.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "git/git_repo.h"

namespace vz_lib::git_backend {

// Whether the repository's configuration names the SHA-256 object format.
bool is_sha256_repository(const std::filesystem::path& git_dir);

RepoResult<std::unique_ptr<GitRepo>> open_program_repo(const std::filesystem::path& git_dir, const std::string& name,
                                                       const std::string& email,
                                                       const std::filesystem::path& git_program);

}  // namespace vz_lib::git_backend
