// The graph of an evaluated set: each member, newest first, with its edges
// to the nearest members among its ancestors, direct (a parent in the set),
// indirect (through commits outside the set) or missing (the ancestry
// leaves the set for good). Edges of commits outside the set are computed
// once with an explicit stack, cached and shared by their children, and
// dropped once the stream has moved below them. Edges whose target is an
// ancestor of another edge's target are pruned.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "default_index/internal_revset.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {

using revset::GraphEdgeKind;
using PositionEdge = revset::GraphEdge<GlobalCommitPosition>;
using EdgeList = std::shared_ptr<const std::vector<PositionEdge>>;

class RevsetGraphWalk {
 public:
  RevsetGraphWalk(PositionsWalkPtr input, bool prune_transitive_edges)
      : input_(std::move(input)), prune_(prune_transitive_edges) {}

  // The next member with its edges (in parent order), or nothing at the end.
  std::optional<std::expected<std::pair<GlobalCommitPosition, std::vector<PositionEdge>>, RevsetEvaluationError>>
  next(const CompositeIndex& index);

 private:
  // Pulls the input until every member at or above `pos` is known.
  std::expected<void, RevsetEvaluationError> pull_until(const CompositeIndex& index, GlobalCommitPosition pos);
  bool is_member(GlobalCommitPosition pos) const;
  std::expected<EdgeList, RevsetEvaluationError> edges_from_external_commit(const CompositeIndex& index,
                                                                            GlobalCommitPosition pos);
  // The edge list of a parent outside the set (null when it leads nowhere),
  // or nothing while the parent's own edges are still to come (then
  // `pending` names it).
  std::expected<std::optional<EdgeList>, RevsetEvaluationError> outside_parent_edges(
      const CompositeIndex& index, GlobalCommitPosition parent, std::vector<GlobalCommitPosition>* pending);
  // Edges from a commit's parents; none when a parent outside the set still
  // needs its own edges first (then `pending` names it).
  std::expected<std::optional<std::vector<PositionEdge>>, RevsetEvaluationError> edges_of_parents(
      const CompositeIndex& index, GlobalCommitPosition pos, GraphEdgeKind member_kind,
      std::vector<GlobalCommitPosition>* pending);
  void remove_transitive_edges(const CompositeIndex& index, std::vector<PositionEdge>& edges) const;

  PositionsWalkPtr input_;
  bool prune_;
  std::vector<GlobalCommitPosition> look_ahead_;  // descending: next member at the front
  size_t front_ = 0;
  GlobalCommitPosition lowest_pulled_{UINT32_MAX};
  std::map<GlobalCommitPosition, EdgeList> edge_cache_;
};

}  // namespace vz_lib::default_index
