// Writing new commits. The builders that record a commit in a mutable
// repository (new head, predecessor entry, rewrite mapping) come with the
// repository; what they share with every other writer is here: deciding
// whether to sign, and writing through the store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/settings.h"

namespace vz_lib::store {
class Store;
}
namespace vz_lib::repo {
class MutableRepo;
}

namespace vz_lib::commit_builder {

// Whether a commit is signed as it is written: never without a signing
// backend in the store's signer; otherwise by the behaviour of the settings
// (drop: never; keep: when the record as handed in carries a signature and
// its author's e-mail is the user's; own: when the author's e-mail is the
// user's; force: always).
bool should_sign(const store::Store& store, const backend::Commit& record, const settings::SigningSettings& signing);

// Writes the record through the store without touching any repository:
// decides on signing, clears the record's signature (a rewritten commit that
// is not signed again is stored unsigned), and writes with the signer's
// callback (the settings' key, or none) when signing. The record must have a
// parent. Returns the stored commit, or the store's error (a failed signing
// included).
backend::BackendResult<commit::Commit> write_to_store(const std::shared_ptr<const store::Store>& store,
                                                      backend::Commit record,
                                                      const settings::SigningSettings& signing);

// A commit record being built with what writing it needs: the store, the
// predecessors to record, the commit it replaces (if any) and the signing
// settings.
class DetachedCommitBuilder {
 public:
  DetachedCommitBuilder(std::shared_ptr<const store::Store> store, backend::Commit record,
                        std::vector<backend::CommitId> predecessors, std::optional<commit::Commit> rewritten,
                        settings::SigningSettings signing, bool record_predecessors_in_commit)
      : store_(std::move(store)),
        record_(std::move(record)),
        predecessors_(std::move(predecessors)),
        rewritten_(std::move(rewritten)),
        signing_(std::move(signing)),
        record_predecessors_in_commit_(record_predecessors_in_commit) {}

  const backend::Commit& record() const { return record_; }
  backend::Commit& record_mut() { return record_; }
  const std::shared_ptr<const store::Store>& store() const { return store_; }
  const std::vector<backend::CommitId>& predecessors() const { return predecessors_; }
  // The tree must belong to the builder's store (a programming error
  // otherwise).
  void set_tree(const merged_tree::MergedTree& tree);
  // Never empty (a programming error otherwise).
  void set_parents(std::vector<backend::CommitId> parents);
  void set_description(std::string description) { record_.description = std::move(description); }

  // Writes the commit and records it in `repo`: a head, its predecessors,
  // and for a rewrite the old id mapped to the new one. A new id the
  // default index already holds is Other "Newly-created commit {hex}
  // already exists" (the commit stays in the store).
  backend::BackendResult<commit::Commit> write(repo::MutableRepo& repo) &&;

 private:
  std::shared_ptr<const store::Store> store_;
  backend::Commit record_;
  std::vector<backend::CommitId> predecessors_;
  std::optional<commit::Commit> rewritten_;
  settings::SigningSettings signing_;
  bool record_predecessors_in_commit_;
};

// A detached builder attached to the mutable repository it is written into.
class CommitBuilder {
 public:
  CommitBuilder(repo::MutableRepo& repo, DetachedCommitBuilder builder) : repo_(&repo), builder_(std::move(builder)) {}
  DetachedCommitBuilder& detached() { return builder_; }
  const DetachedCommitBuilder& detached() const { return builder_; }
  backend::BackendResult<commit::Commit> write() && { return std::move(builder_).write(*repo_); }

 private:
  repo::MutableRepo* repo_;
  DetachedCommitBuilder builder_;
};

}  // namespace vz_lib::commit_builder
