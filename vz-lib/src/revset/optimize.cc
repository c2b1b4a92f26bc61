// The tree-transformation walk and the optimisation passes.
#include "vz_lib/revset_optimize.h"

#include <algorithm>

#include "vz_lib/inline_vec.h"

namespace vz_lib::revset {

namespace {

using P = ResolvedExpressionPtr;
using R = ResolvedRevsetExpression;
using K = ExprKind;

struct NoPreVisit {
  PreVisit operator()(const P&) const { return std::nullopt; }
};

// The walk behind every pass. A subtree with no node of `relevant` kinds is
// left as it is without a visit: each pass names the kinds its visitors can
// act on, so most passes touch few nodes of a typical tree. A node is
// rebuilt only when a child changed, and then shares its other children.
template <typename Pre, typename Post>
Transformed walk(const P& e, ExprKindSet relevant, Pre& pre, Post& post) {
  if (!e->contains_any(relevant)) return std::nullopt;
  if (PreVisit stop = pre(e)) return std::move(*stop);
  // A child without such nodes, most leaves, is passed over here rather
  // than in a call of its own.
  const auto walk_child = [&](int i) -> Transformed {
    const P& child = e->child(i);
    if (!child->contains_any(relevant)) return std::nullopt;
    return walk(child, relevant, pre, post);
  };
  const int n = child_count(e->kind());
  int i = 0;
  Transformed first_change;
  while (i < n && !(first_change = walk_child(i))) ++i;
  if (i == n) return post(e);
  // The children are copied only once one of them changed.
  std::array<P, 3> children = e->children();
  children[i] = std::move(*first_change);
  for (++i; i < n; ++i) {
    if (Transformed t = walk_child(i)) children[i] = std::move(*t);
  }
  P rebuilt = e->with_children(std::move(children));
  if (Transformed t = post(rebuilt)) return t;
  return rebuilt;
}

template <typename Post>
Transformed bottom_up(const P& e, ExprKindSet relevant, Post post) {
  NoPreVisit pre;
  return walk(e, relevant, pre, post);
}

bool is_full(const GenerationRange& g) { return g == kGenerationFull; }
bool is_all_parents(const ParentsRange& p) { return p == kParentsAll; }
bool is_filter(const P& e) { return e->is(K::kFilter) || e->is(K::kAsFilter); }
const P& predicate_part(const P& e) { return e->is(K::kAsFilter) ? e->child(0) : e; }

}  // namespace

Transformed transform_expression(const P& expression, const std::function<PreVisit(const P&)>& pre,
                                 const std::function<Transformed(const P&)>& post) {
  const auto pre_or_none = [&](const P& n) -> PreVisit { return pre ? pre(n) : std::nullopt; };
  return walk(expression, kEveryKind, pre_or_none, post);
}

Transformed transform_expression_bottom_up(const P& expression, const std::function<Transformed(const P&)>& post) {
  NoPreVisit pre;
  return walk(expression, kEveryKind, pre, post);
}

std::optional<std::pair<P, ParentsRange>> ancestors_to_heads_and_parents_range(const P& e) {
  if (!e->is(K::kAncestors) || e->generation().end != kGenerationMax) return std::nullopt;
  const uint64_t g = e->generation().start;
  if (g == 0) return std::pair{e->child(0), e->parents_range()};
  return std::pair{R::ancestors_range(e->child(0), {g, sat_add(g, 1)}, e->parents_range()), e->parents_range()};
}

// --- Pass 1 ------------------------------------------------------------------------------

namespace {

using OuterLists = InlineVec<const std::vector<CommitId>*, 16>;
using InnerLists = InlineVec<const std::vector<CommitId>*, 4>;

// The lists of a tree without WithinVisibility nodes, which the pass leaves
// as it is: the Commits nodes' ids as a walk leaves them into `outer`, the
// ids of WithinReference scopes (not entered) into `inner`.
void collect_referenced_commits(const R& n, OuterLists& outer, InnerLists& inner) {
  if (!n.contains_any(kind_set(K::kCommits, K::kWithinReference))) return;
  if (n.is(K::kWithinReference)) {
    inner.push_back(&n.commit_ids());
    return;
  }
  if (n.is(K::kCommits)) {
    outer.push_back(&n.commit_ids());
    return;
  }
  for (int i = 0; i < child_count(n.kind()); ++i) collect_referenced_commits(*n.child(i), outer, inner);
}

}  // namespace

Transformed resolve_referenced_commits(const P& e) {
  if (e->is(K::kWithinReference)) return std::nullopt;
  // The lists in the order they are joined: the Commits nodes' ids as the
  // walk leaves them, then the ids of the nested scopes. Copied once, at the
  // end, into one vector of the right size.
  // Most trees hold a few lists, kept without a heap allocation; a large
  // one gets room for a list per node the walk may visit (a bound, up to a
  // point), so that the list is made once rather than grown.
  OuterLists outer;
  outer.reserve(std::min<size_t>(e->tree_size(), 1024));
  InnerLists inner;
  std::vector<P> keep;  // nested results whose ids `inner` points at
  auto pre = [&](const P& n) -> PreVisit {
    if (n->is(K::kWithinReference)) {
      inner.push_back(&n->commit_ids());
      return Transformed{};
    }
    if (n->is(K::kWithinVisibility)) {
      inner.push_back(&n->commit_ids());
      Transformed run = resolve_referenced_commits(n->child(0));
      const P& candidates = run ? *run : n->child(0);
      if (candidates->is(K::kWithinReference)) inner.push_back(&candidates->commit_ids());
      if (!run) return Transformed{};
      keep.push_back(*run);
      return Transformed{n->with_children({candidates})};
    }
    return std::nullopt;
  };
  auto post = [&](const P& n) -> Transformed {
    if (n->is(K::kCommits)) outer.push_back(&n->commit_ids());
    return std::nullopt;
  };
  Transformed walked;
  if (e->contains_any(kind_bit(K::kWithinVisibility))) {
    walked = walk(e, kind_set(K::kCommits, K::kWithinReference, K::kWithinVisibility), pre, post);
  } else {
    collect_referenced_commits(*e, outer, inner);
  }
  size_t total = 0;
  for (const auto* ids : outer) total += ids->size();
  for (const auto* ids : inner) total += ids->size();
  if (total == 0) return walked;
  std::vector<CommitId> joined;
  joined.reserve(total);
  for (const auto* ids : outer) joined.insert(joined.end(), ids->begin(), ids->end());
  for (const auto* ids : inner) joined.insert(joined.end(), ids->begin(), ids->end());
  return R::within(K::kWithinReference, walked ? *walked : e, std::move(joined));
}

// --- Pass 2 ------------------------------------------------------------------------------

namespace {

// The variants that no later pass rewrites on account of a child being an
// Intersection, and that never hand a child on to a parent that does: below
// a chain of these, the unfolded form of a Range or Difference meets only
// the passes that fold it back.
bool keeps_unfolded_child_apart(ExprKind kind) {
  switch (kind) {
    case K::kUnion:
    case K::kNotIn:
    case K::kPresent:
    case K::kDescendants:
    case K::kRoots:
    case K::kDagRange:
    case K::kLatest:
    case K::kWithinReference:
    case K::kWithinVisibility:
      return true;
    default:
      return false;
  }
}

// A leaf no pass rewrites nor folds into its parent.
bool is_inert_leaf(const P& e) {
  switch (e->kind()) {
    case K::kCommits:
      return !e->commit_ids().empty();
    case K::kRoot:
    case K::kVisibleHeads:
    case K::kVisibleHeadsOrReferenced:
      return true;
    default:
      return false;
  }
}

}  // namespace

Transformed unfold_difference(const P& e) {
  // A Range or Difference of two inert leaves, below only variants that keep
  // it apart, comes out of the later passes as the very node it went in as:
  // sorting puts the negation first and fold_difference makes the same node
  // again. Such a node is left as it is, which spares every later pass its
  // unfolded form. `guarded` counts the ancestors of the node being visited
  // that may act on it.
  int guarded = 0;
  auto pre = [&](const P& n) -> PreVisit {
    if (!keeps_unfolded_child_apart(n->kind())) ++guarded;
    return std::nullopt;
  };
  auto post = [&](const P& n) -> Transformed {
    if (!keeps_unfolded_child_apart(n->kind())) --guarded;
    if (!n->is(K::kDifference) && !n->is(K::kRange)) return std::nullopt;
    if (guarded == 0 && is_inert_leaf(n->child(0)) && is_inert_leaf(n->child(1))) return std::nullopt;
    if (n->is(K::kDifference)) return R::intersection(n->child(0), R::negated(n->child(1)));
    return R::intersection(R::ancestors_range(n->child(1), n->generation(), n->parents_range()),
                           R::negated(R::ancestors_range(n->child(0), kGenerationFull, kParentsAll)));
  };
  return walk(e, kind_set(K::kDifference, K::kRange), pre, post);
}

// --- Pass 3 ------------------------------------------------------------------------------

Transformed fold_redundant_expression(const P& e) {
  // Of the Commits nodes only the empty ones fold.
  return bottom_up(e, kind_set(K::kNone, K::kAll, K::kNotIn) | kEmptyCommitsBit, [](const P& n) -> Transformed {
    switch (n->kind()) {
      case K::kCommits:
        if (n->commit_ids().empty()) return R::none();
        return std::nullopt;
      case K::kNotIn: {
        const P& c = n->child(0);
        if (c->is(K::kNone)) return R::all();
        if (c->is(K::kAll)) return R::none();
        if (c->is(K::kNotIn)) return c->child(0);
        return std::nullopt;
      }
      case K::kUnion: {
        const P& a = n->child(0);
        const P& b = n->child(1);
        if (b->is(K::kNone)) return a;
        if (a->is(K::kNone)) return b;
        if (a->is(K::kAll) || b->is(K::kAll)) return R::all();
        return std::nullopt;
      }
      case K::kIntersection: {
        const P& a = n->child(0);
        const P& b = n->child(1);
        if (a->is(K::kNone) || b->is(K::kNone)) return R::none();
        if (b->is(K::kAll)) return a;
        if (a->is(K::kAll)) return b;
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  });
}

// --- Pass 4 ------------------------------------------------------------------------------

namespace {

// Generations of generations: the sums of the starts and of the (end - 1)s.
GenerationRange combine_generation(const GenerationRange& g1, const GenerationRange& g2) {
  if (g1.empty() || g2.empty()) return {0, 0};
  return {sat_add(g1.start, g2.start), sat_add(g1.end, g2.end - 1)};
}

}  // namespace

Transformed fold_generation(const P& e) {
  return bottom_up(e, kind_set(K::kAncestors, K::kDescendants), [](const P& n) -> Transformed {
    if (n->is(K::kAncestors) && n->child(0)->is(K::kAncestors)) {
      const P& inner = n->child(0);
      if (inner->parents_range() != n->parents_range()) return std::nullopt;
      return R::ancestors_range(inner->child(0), combine_generation(n->generation(), inner->generation()),
                                n->parents_range());
    }
    if (n->is(K::kDescendants) && n->child(0)->is(K::kDescendants)) {
      const P& inner = n->child(0);
      return R::descendants_range(inner->child(0), combine_generation(n->generation(), inner->generation()));
    }
    return std::nullopt;
  });
}

// --- Pass 5 ------------------------------------------------------------------------------

namespace {

Transformed flatten(const P& x, const P& y) {
  if (!y->is(K::kIntersection)) return std::nullopt;
  Transformed z = flatten(x, y->child(0));
  return R::intersection(z ? *z : R::intersection(x, y->child(0)), y->child(1));
}

}  // namespace

Transformed flatten_intersections(const P& e) {
  return bottom_up(e, kind_bit(K::kIntersection), [](const P& n) -> Transformed {
    if (n->is(K::kIntersection)) return flatten(n->child(0), n->child(1));
    return std::nullopt;
  });
}

// --- Pass 6 ------------------------------------------------------------------------------

namespace {

enum class AncestorsOrder { kNegatedAncestors, kAncestors, kOther, kNegatedOther };

AncestorsOrder ancestors_order(const P& x) {
  if (x->is(K::kNotIn)) {
    const P& y = x->child(0);
    if (y->is(K::kAncestors) && y->generation().end == kGenerationMax && is_all_parents(y->parents_range())) {
      return AncestorsOrder::kNegatedAncestors;
    }
    return AncestorsOrder::kNegatedOther;
  }
  if (x->is(K::kAncestors) && x->generation().end == kGenerationMax) return AncestorsOrder::kAncestors;
  return AncestorsOrder::kOther;
}

Transformed sort_intersection_helper(const P& base, const P& e, AncestorsOrder k) {
  if (base->is(K::kIntersection)) {
    if (k >= ancestors_order(base->child(1))) return std::nullopt;
    Transformed z = sort_intersection_helper(base->child(0), e, k);
    return R::intersection(z ? *z : R::intersection(base->child(0), e), base->child(1));
  }
  if (k >= ancestors_order(base)) return std::nullopt;
  return R::intersection(e, base);
}

}  // namespace

Transformed sort_negations_and_ancestors(const P& e) {
  return bottom_up(e, kind_bit(K::kIntersection), [](const P& n) -> Transformed {
    if (!n->is(K::kIntersection)) return std::nullopt;
    return sort_intersection_helper(n->child(0), n->child(1), ancestors_order(n->child(1)));
  });
}

// --- Pass 7 ------------------------------------------------------------------------------

namespace {

Transformed union_ancestors(const P& a, const P& b) {
  const auto sa = ancestors_to_heads_and_parents_range(a);
  const auto sb = ancestors_to_heads_and_parents_range(b);
  if (!sa || !sb || !is_all_parents(sa->second) || !is_all_parents(sb->second)) return std::nullopt;
  return R::ancestors_range(R::union_(sa->first, sb->first), kGenerationFull, kParentsAll);
}

}  // namespace

Transformed fold_ancestors_union(const P& e) {
  return bottom_up(e, kind_bit(K::kAncestors), [](const P& n) -> Transformed {
    if (n->is(K::kUnion)) return union_ancestors(n->child(0), n->child(1));
    if (n->is(K::kIntersection) && n->child(0)->is(K::kNotIn) && n->child(1)->is(K::kNotIn)) {
      if (Transformed u = union_ancestors(n->child(0)->child(0), n->child(1)->child(0))) return R::negated(*u);
    }
    return std::nullopt;
  });
}

// --- Pass 8 ------------------------------------------------------------------------------

Transformed internalize_filter(const P& e) {
  return bottom_up(e, kind_set(K::kFilter, K::kAsFilter), [](const P& n) -> Transformed {
    switch (n->kind()) {
      case K::kPresent:
      case K::kNotIn:
        if (is_filter(n->child(0))) return R::unary(K::kAsFilter, R::unary(n->kind(), predicate_part(n->child(0))));
        return std::nullopt;
      case K::kUnion: {
        const P& a = n->child(0);
        const P& b = n->child(1);
        if (!is_filter(a) && !is_filter(b)) return std::nullopt;
        return R::unary(K::kAsFilter, R::union_(is_filter(a) ? predicate_part(a) : a, is_filter(b) ? predicate_part(b) : b));
      }
      case K::kIntersection: {
        const P& a = n->child(0);
        const P& b = n->child(1);
        const bool fa = is_filter(a);
        const bool fb = is_filter(b);
        if (fa && fb) return R::unary(K::kAsFilter, R::intersection(predicate_part(a), predicate_part(b)));
        if (fa) return R::intersection(b, a);
        if (a->is(K::kIntersection) && is_filter(a->child(1))) {
          const P& c = a->child(0);
          const P& g = a->child(1);
          if (fb) return R::intersection(c, R::unary(K::kAsFilter, R::intersection(predicate_part(g), predicate_part(b))));
          return R::intersection(R::intersection(c, b), g);
        }
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  });
}

// --- Pass 9 ------------------------------------------------------------------------------

namespace {

struct FilteredRange {
  P roots;
  P filter;
  std::optional<std::pair<P, ParentsRange>> heads;

  static FilteredRange make(P roots) { return {std::move(roots), R::all(), std::nullopt}; }
  void add_filter(const P& f) { filter = filter->is(K::kAll) ? f : R::intersection(filter, f); }
};

std::optional<FilteredRange> to_filtered_range(const P& x) {
  if (auto shape = ancestors_to_heads_and_parents_range(x)) {
    return FilteredRange{R::none(), R::all(), std::move(shape)};
  }
  if (x->is(K::kAll) || is_filter(x)) {
    FilteredRange fr = FilteredRange::make(R::none());
    fr.add_filter(x);
    return fr;
  }
  if (x->is(K::kNotIn)) {
    const auto shape = ancestors_to_heads_and_parents_range(x->child(0));
    if (shape && is_all_parents(shape->second)) return FilteredRange::make(shape->first);
    FilteredRange fr = FilteredRange::make(R::none());
    fr.add_filter(x);
    return fr;
  }
  if (x->is(K::kIntersection)) {
    auto fr = to_filtered_range(x->child(0));
    if (!fr) return std::nullopt;
    const P& b = x->child(1);
    if (fr->heads) {
      fr->add_filter(b);
    } else if (auto shape = ancestors_to_heads_and_parents_range(b)) {
      fr->heads = std::move(shape);
    } else {
      fr->add_filter(b);
    }
    return fr;
  }
  return std::nullopt;
}

Transformed to_heads_range(const P& x) {
  auto fr = to_filtered_range(x);
  if (!fr) return std::nullopt;
  if (fr->heads) return R::heads_range(fr->roots, fr->heads->first, fr->heads->second, fr->filter);
  return R::heads_range(fr->roots, R::leaf(K::kVisibleHeadsOrReferenced), kParentsAll, fr->filter);
}

}  // namespace

Transformed fold_heads_range(const P& e) {
  return bottom_up(e, kind_set(K::kHeads, K::kAncestors), [](const P& n) -> Transformed {
    if (n->is(K::kHeads)) return to_heads_range(n->child(0));
    if (n->is(K::kAncestors) && is_full(n->generation()) && is_all_parents(n->parents_range())) {
      if (Transformed h = to_heads_range(n->child(0))) return R::ancestors_range(*h, kGenerationFull, kParentsAll);
    }
    return std::nullopt;
  });
}

// --- Passes 10 and 11 -----------------------------------------------------------------------

namespace {

Transformed to_difference_range(const P& x, const P& c) {
  if (!x->is(K::kAncestors)) return std::nullopt;
  const auto shape = ancestors_to_heads_and_parents_range(c);
  if (!shape || !is_all_parents(shape->second)) return std::nullopt;
  return R::range(shape->first, x->child(0), x->generation(), x->parents_range());
}

}  // namespace

Transformed fold_difference(const P& e) {
  return bottom_up(e, kind_bit(K::kNotIn), [](const P& n) -> Transformed {
    if (!n->is(K::kIntersection)) return std::nullopt;
    const P& a = n->child(0);
    const P& b = n->child(1);
    if (is_filter(b)) return std::nullopt;
    if (b->is(K::kNotIn)) {
      if (Transformed r = to_difference_range(a, b->child(0))) return r;
      return R::minus(a, b->child(0));
    }
    if (a->is(K::kNotIn)) {
      if (Transformed r = to_difference_range(b, a->child(0))) return r;
      return R::minus(b, a->child(0));
    }
    return std::nullopt;
  });
}

Transformed fold_not_in_ancestors(const P& e) {
  return bottom_up(e, kind_bit(K::kNotIn), [](const P& n) -> Transformed {
    if (!n->is(K::kNotIn) || !n->child(0)->is(K::kAncestors)) return std::nullopt;
    return to_difference_range(
        R::ancestors_range(R::leaf(K::kVisibleHeadsOrReferenced), kGenerationFull, kParentsAll), n->child(0));
  });
}

P optimize(P e) {
  using Pass = Transformed (*)(const P&);
  static constexpr Pass kPasses[] = {
      &resolve_referenced_commits, &unfold_difference,    &fold_redundant_expression, &fold_generation,
      &flatten_intersections,      &sort_negations_and_ancestors, &fold_ancestors_union, &internalize_filter,
      &fold_heads_range,           &fold_difference,      &fold_not_in_ancestors,
  };
  for (const Pass pass : kPasses) {
    if (Transformed t = pass(e)) e = std::move(*t);
  }
  return e;
}

}  // namespace vz_lib::revset
