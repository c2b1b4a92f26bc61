// Rewrites of resolved revision-set expressions into shapes the evaluator
// handles cheaply, each denoting the same commits: the tree-transformation
// walk and the eleven passes that evaluation runs in order. A pass answers
// none when it changed nothing, so the caller keeps the very same root.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "vz_lib/revset_expression.h"

namespace vz_lib::revset {

// A pass's answer: a new node, or none for "unchanged".
using Transformed = std::optional<ResolvedExpressionPtr>;
// A pre-visitor's answer: none to continue into the node, else stop with
// the (possibly unchanged) result.
using PreVisit = std::optional<Transformed>;

// Visits `pre` top-down and, unless it stops, the children and then `post`
// on the node (rebuilt when a child changed).
Transformed transform_expression(const ResolvedExpressionPtr& expression,
                                 const std::function<PreVisit(const ResolvedExpressionPtr&)>& pre,
                                 const std::function<Transformed(const ResolvedExpressionPtr&)>& post);
Transformed transform_expression_bottom_up(const ResolvedExpressionPtr& expression,
                                           const std::function<Transformed(const ResolvedExpressionPtr&)>& post);

// The passes, in the order evaluation runs them.
Transformed resolve_referenced_commits(const ResolvedExpressionPtr& e);
Transformed unfold_difference(const ResolvedExpressionPtr& e);
Transformed fold_redundant_expression(const ResolvedExpressionPtr& e);
Transformed fold_generation(const ResolvedExpressionPtr& e);
Transformed flatten_intersections(const ResolvedExpressionPtr& e);
Transformed sort_negations_and_ancestors(const ResolvedExpressionPtr& e);
Transformed fold_ancestors_union(const ResolvedExpressionPtr& e);
Transformed internalize_filter(const ResolvedExpressionPtr& e);
Transformed fold_heads_range(const ResolvedExpressionPtr& e);
Transformed fold_difference(const ResolvedExpressionPtr& e);
Transformed fold_not_in_ancestors(const ResolvedExpressionPtr& e);

// All eleven passes in order.
ResolvedExpressionPtr optimize(ResolvedExpressionPtr e);

// (heads, parents range) of Ancestors(h, 0..max, p), or of
// Ancestors(h, g..max, p) with g > 0 as (Ancestors(h, g..g+1, p), p).
std::optional<std::pair<ResolvedExpressionPtr, ParentsRange>> ancestors_to_heads_and_parents_range(
    const ResolvedExpressionPtr& e);

}  // namespace vz_lib::revset
