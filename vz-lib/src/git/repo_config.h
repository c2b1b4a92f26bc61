// The repository's own configuration, read strictly before the repository
// is opened: a file that does not parse, or a value the store's repository
// access would interpret but cannot (a boolean, a number out of range, an
// unknown object format or repository extension), is an error rather than
// being ignored. It also tells the repository's hash kind.
#pragma once

#include <filesystem>

#include "git/git_repo.h"

namespace vz_lib::git_backend {

struct RepoLayout {
  HashKind hash_kind = HashKind::kSha1;
  // The directory holding "config", "objects" and "refs": the git directory
  // itself, or the one its "commondir" file names.
  std::filesystem::path common_dir;
};

// Reads the layout of the git directory `git_dir` (a directory, or a file
// "gitdir: <path>" naming one) and checks its configuration, the user's and
// the system's included. Fails when `git_dir` is no git directory ("HEAD",
// "objects" and "refs" missing) or the configuration is refused.
RepoResult<RepoLayout> read_repo_layout(const std::filesystem::path& git_dir);

}  // namespace vz_lib::git_backend
