// A commit index for tests that need only some of its queries: every query
// the test does not override stops the process.
#pragma once

#include "util/invariant.h"
#include "vz_lib/index.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::testing {

// Each override of index::Index reaches unused(), so a test subclasses this and overrides only the
// queries it expects. Any other call ends the process with the message below.
class IndexStub : public index::Index {
 public:
  index::IndexResult<size_t> shortest_unique_commit_id_prefix_len(const index::CommitId&) const override {
    unused();
  }
  index::IndexResult<object_id::PrefixResolution<index::CommitId>> resolve_commit_id_prefix(
      const object_id::HexPrefix&) const override {
    unused();
  }
  // Even a has_id lookup stops the process here, so a test that resolves ids must override it.
  index::IndexResult<bool> has_id(const index::CommitId&) const override { unused(); }
  index::IndexResult<bool> is_ancestor(const index::CommitId&, const index::CommitId&) const override { unused(); }
  index::IndexResult<std::vector<index::CommitId>> common_ancestors(std::span<const index::CommitId>,
                                                                    std::span<const index::CommitId>) const override {
    unused();
  }
  index::IndexResult<std::vector<index::CommitId>> all_heads_for_gc() const override { unused(); }
  index::IndexResult<std::vector<index::CommitId>> heads(std::span<const index::CommitId>) const override {
    unused();
  }
  index::IndexResult<std::optional<std::vector<repo_path::RepoPathBuf>>> changed_paths_in_commit(
      const index::CommitId&) const override {
    unused();
  }
  // Revset evaluation stops too, so a test that evaluates must override this as well.
  std::expected<std::unique_ptr<revset::Revset>, revset::RevsetEvaluationError> evaluate_revset(
      const revset::ResolvedExpression&, const std::shared_ptr<const store::Store>&) const override {
    unused();
  }

 private:
  // Because it is [[noreturn]], a call to it can end the non-void overrides above without a return
  // statement.
  [[noreturn]] static void unused() { invariant_failed("index query not expected by this test"); }
};

}  // namespace vz_lib::testing
