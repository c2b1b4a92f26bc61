// The evaluated set the index hands out: the evaluator's internal set with a
// shared handle to the index it was evaluated over. Every operation starts a
// fresh positions stream and translates positions through the index.
//
// A set over a mutable index notes the index's commit count; reading the set
// after the index has grown stops the process (callers drain their sets
// before they add commits).
#pragma once

#include <memory>

#include "default_index/internal_revset.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {

// The shared index with the commit count it had when the set was made.
class IndexHandle {
 public:
  explicit IndexHandle(std::shared_ptr<const CompositeIndex> index);
  // The index, once checked to be unchanged.
  const CompositeIndex& get() const;

 private:
  std::shared_ptr<const CompositeIndex> index_;
  uint32_t num_commits_;
};

class RevsetImpl final : public revset::Revset {
 public:
  RevsetImpl(InternalRevsetPtr inner, std::shared_ptr<const CompositeIndex> index)
      : inner_(std::move(inner)), index_(std::move(index)) {}

  // RevsetImpl { inner: .., .. }; the index is not shown.
  std::string debug_string() const override;
  std::string debug_string_multi_line() const override;
  std::unique_ptr<revset::RevsetStream<CommitId>> stream() const override;
  std::unique_ptr<revset::RevsetStream<std::pair<CommitId, ChangeId>>> commit_change_ids() const override;
  std::unique_ptr<revset::RevsetStream<revset::GraphNode>> stream_graph() const override;
  std::expected<bool, RevsetEvaluationError> is_empty() const override;
  std::expected<std::pair<size_t, std::optional<size_t>>, RevsetEvaluationError> count_estimate() const override;
  // Pulls the set only as far as the lowest position asked for so far.
  revset::ContainingFn containing_fn() const override;

 private:
  DebugText debug_text() const;

  std::shared_ptr<const InternalRevset> inner_;
  IndexHandle index_;
};

}  // namespace vz_lib::default_index
