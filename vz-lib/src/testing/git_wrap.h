// Engine stores over an existing git repository, for tests and the
// revision-set benchmark: the git object store, an operation store with one
// operation whose view has each git branch as a bookmark and a head, and the
// commit index at that operation.
//
//   DIR/store/git_target   the git directory's absolute path
//   DIR/op_store/          the operation store
//   DIR/index/             the index store
//   DIR/operation          the operation's id in hex
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "vz_lib/index.h"
#include "vz_lib/op_store.h"
#include "vz_lib/store.h"

namespace vz_lib::testing {

struct WrappedGitRepo {
  std::shared_ptr<const store::Store> store;
  std::shared_ptr<const op_store::OpStore> op_store;
  std::shared_ptr<const index::ReadonlyIndex> index;
  op_store::View view;

  // Writes the stores over `git_dir` into `dir` and builds the index.
  static std::expected<WrappedGitRepo, std::string> wrap(const std::filesystem::path& git_dir,
                                                         const std::filesystem::path& dir);
  // Opens what wrap wrote.
  static std::expected<WrappedGitRepo, std::string> open(const std::filesystem::path& dir);

  // The commit a bookmark points at, if it has one.
  const backend::CommitId* bookmark(const std::string& name) const;
};

}  // namespace vz_lib::testing
