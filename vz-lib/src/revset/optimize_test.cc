/*
 * Tests the revset optimizer by comparing the debug_string text of its output, both for the whole
 * optimize pipeline and for single passes. A single pass is run through after(), which prints
 * "unchanged" when the pass returns an empty Transformed. The shared leaves x and y are one-id
 * commit lists, and Full and All hold the printed default generation and parents ranges. The last
 * large test checks that a Range or Difference that unfold_difference leaves folded ends up, after
 * the later passes, the same as a fully unfolded tree.
 */
#include <gtest/gtest.h>

#include "vz_lib/revset_optimize.h"

namespace vz_lib::revset {
namespace {

using R = ResolvedRevsetExpression;
using P = ResolvedExpressionPtr;
using K = ExprKind;

// The id repeats byte twice, so commits(1) prints as [0101] and commits(3) as [0303].
P commits(uint8_t byte) { return R::commits({CommitId({byte, byte})}); }
// With the defaults this is the unbounded ::x; a narrower g or p gives a limited ancestor set
// whose printed ranges differ from Full and All.
P anc(P x, GenerationRange g = kGenerationFull, ParentsRange p = kParentsAll) {
  return R::ancestors_range(std::move(x), g, p);
}
// Two different filter predicates, so tests can tell apart filters that were merged from filters
// that were moved.
P filter_p() { return R::filter(RevsetFilterPredicate::has_conflict()); }
P filter_q() { return R::filter(RevsetFilterPredicate::signed_()); }

std::string text(const P& e) { return debug_string(*e); }
// An empty Transformed means the pass left the tree untouched, so the result is the literal
// "unchanged" rather than the input text.
std::string after(Transformed (*pass)(const P&), const P& e) {
  Transformed t = pass(e);
  return t ? text(*t) : "unchanged";
}

// x and y are commits 0101 and 0202; the passes after the first see them
// as plain leaves.
const P x = commits(1);
const P y = commits(2);
const std::string X = "Commits([0101])";
const std::string Y = "Commits([0202])";
// Printed default generation range; its end is the largest 64-bit unsigned value.
const std::string Full = "0..18446744073709551615";
// Printed default parents range; its end is the largest 32-bit unsigned value.
const std::string All = "0..4294967295";

// Each case runs the full optimize pipeline. Trees that mention commit lists come out wrapped in
// WithinReference with the ids in order, while heads(all()) has no ids and gets no wrapper.
TEST(OptimizeTest, WholeSequence) {
  const struct {
    P in;
    std::string out;
  } cases[] = {
      {R::range(x, y), "WithinReference(Range(" + X + ", " + Y + ", " + Full + ", " + All + "), [0101, 0202])"},
      {R::unary(K::kHeads, R::intersection(anc(x), R::negated(anc(y)))),
       "WithinReference(HeadsRange(" + Y + ", " + X + ", All, " + All + "), [0101, 0202])"},
      {R::unary(K::kHeads, R::all()), "HeadsRange(None, VisibleHeadsOrReferenced, All, " + All + ")"},
      {R::negated(anc(x)),
       "WithinReference(Range(" + X + ", VisibleHeadsOrReferenced, " + Full + ", " + All + "), [0101])"},
      {R::negated(anc(x, kGenerationFull, {0, 1})),
       "WithinReference(NotIn(Ancestors(" + X + ", " + Full + ", 0..1)), [0101])"},
      {R::unary(K::kHeads, R::intersection(anc(x), filter_p())),
       "WithinReference(HeadsRange(None, " + X + ", Filter(HasConflict), " + All + "), [0101])"},
      {R::intersection(R::negated(anc(x)), R::negated(anc(y))),
       "WithinReference(Range(Union(" + X + ", " + Y + "), VisibleHeadsOrReferenced, " + Full + ", " + All +
           "), [0101, 0202])"},
  };
  // The input's text is streamed into the failure message so a failing case can be identified.
  for (const auto& tc : cases) EXPECT_EQ(text(optimize(tc.in)), tc.out) << text(tc.in);
}

// Checks how fold_generation merges nested Ancestors and Descendants ranges, which are half-open:
// 1..2 holds generation 1 only.
TEST(OptimizeTest, AncestorsOfParentsKeepTheirShape) {
  // ::x- folds to ancestors from generation 1 with an unbounded end.
  const P e = anc(anc(x, {1, 2}));
  // An unbounded outer range over inner 1..2 keeps the inner start of 1 and stays unbounded.
  EXPECT_EQ(after(&fold_generation, e), "Ancestors(" + X + ", 1..18446744073709551615, " + All + ")");
  // Generation 1 of generation 1 is generation 2, so 1..2 over 1..2 yields 2..3.
  EXPECT_EQ(after(&fold_generation, anc(anc(x, {1, 2}), {1, 2})), "Ancestors(" + X + ", 2..3, " + All + ")");
  // An empty inner range stays empty whatever the outer range is.
  EXPECT_EQ(after(&fold_generation, anc(anc(x, {0, 0}), {1, 2})), "Ancestors(" + X + ", 0..0, " + All + ")");
  // The start sum (max-1)+5 would overflow, so both ends clamp to the maximum.
  EXPECT_EQ(after(&fold_generation, anc(anc(x, {kGenerationMax - 1, kGenerationMax}), {5, 6})),
            "Ancestors(" + X + ", 18446744073709551615..18446744073709551615, " + All + ")");
  // An inner parents range other than All blocks the fold.
  EXPECT_EQ(after(&fold_generation, anc(anc(x, {1, 2}, {0, 1}), {1, 2})), "unchanged");
  // Descendants fold in the same way as Ancestors: 1..2 twice gives 2..3.
  EXPECT_EQ(after(&fold_generation, R::descendants_range(R::descendants_range(x, {1, 2}), {1, 2})),
            "Descendants(" + X + ", 2..3)");
  // Heads of ::x- become a heads range over the parents.
  EXPECT_EQ(text(optimize(R::unary(K::kHeads, e))),
            "WithinReference(HeadsRange(None, Ancestors(" + X + ", 1..2, " + All + "), All, " + All + "), [0101])");
}

// None and All act as identities or absorbers, and double negation cancels.
TEST(OptimizeTest, RedundantOperands) {
  EXPECT_EQ(after(&fold_redundant_expression, R::union_(R::none(), x)), X);
  EXPECT_EQ(after(&fold_redundant_expression, R::intersection(x, R::all())), X);
  // An empty commit list folds to None.
  EXPECT_EQ(after(&fold_redundant_expression, R::commits({})), "None");
  EXPECT_EQ(after(&fold_redundant_expression, R::negated(R::negated(x))), X);
  EXPECT_EQ(after(&fold_redundant_expression, R::negated(R::none())), "All");
  EXPECT_EQ(after(&fold_redundant_expression, R::union_(x, R::all())), "All");
  EXPECT_EQ(after(&fold_redundant_expression, R::intersection(R::none(), x)), "None");
  // Two plain leaves leave nothing to fold.
  EXPECT_EQ(after(&fold_redundant_expression, R::union_(x, y)), "unchanged");
  // An empty list deep in the tree folds with everything it empties.
  EXPECT_EQ(after(&fold_redundant_expression, R::union_(x, R::intersection(anc(y), R::commits({})))), X);
  // The empty list becomes None, but the Ancestors and Heads above it are kept.
  EXPECT_EQ(after(&fold_redundant_expression, R::unary(K::kHeads, anc(R::commits({})))),
            "Heads(Ancestors(None, " + Full + ", " + All + "))");
  // A negation nested in a union under Ancestors is not folded.
  EXPECT_EQ(after(&fold_redundant_expression, R::unary(K::kHeads, anc(R::union_(x, R::negated(y))))), "unchanged");
}

// flatten_intersections rewrites a right-nested chain into a left-nested one, and the sort pass
// reorders that chain.
TEST(OptimizeTest, IntersectionChains) {
  const P z = commits(3);
  const std::string Z = "Commits([0303])";
  EXPECT_EQ(after(&flatten_intersections, R::intersection(x, R::intersection(y, z))),
            "Intersection(Intersection(" + X + ", " + Y + "), " + Z + ")");
  // Negated ancestors move to the front, others keep their order.
  EXPECT_EQ(after(&sort_negations_and_ancestors, R::intersection(R::intersection(x, anc(y)), R::negated(anc(z)))),
            "Intersection(Intersection(NotIn(Ancestors(" + Z + ", " + Full + ", " + All + ")), Ancestors(" + Y +
                ", " + Full + ", " + All + ")), " + X + ")");
  // With no negations or ancestors, nothing moves.
  EXPECT_EQ(after(&sort_negations_and_ancestors, R::intersection(x, y)), "unchanged");
}

// internalize_filter pushes filters to the right end of an intersection chain so that plain
// operands are intersected first.
TEST(OptimizeTest, Filters) {
  const std::string Pf = "Filter(HasConflict)";
  const std::string Qf = "Filter(Signed)";
  const P z = commits(3);
  const std::string Z = "Commits([0303])";
  // z moves ahead of the filter, and x and z form the left-nested inner pair.
  EXPECT_EQ(after(&internalize_filter, R::intersection(R::intersection(x, filter_p()), z)),
            "Intersection(Intersection(" + X + ", " + Z + "), " + Pf + ")");
  // Two filters next to each other merge into one AsFilter.
  EXPECT_EQ(after(&internalize_filter, R::intersection(R::intersection(x, filter_p()), filter_q())),
            "Intersection(" + X + ", AsFilter(Intersection(" + Pf + ", " + Qf + ")))");
  // A leading filter swaps to the right.
  EXPECT_EQ(after(&internalize_filter, R::intersection(filter_p(), x)), "Intersection(" + X + ", " + Pf + ")");
  // A union made only of filters becomes a single AsFilter.
  EXPECT_EQ(after(&internalize_filter, R::union_(filter_p(), filter_q())),
            "AsFilter(Union(" + Pf + ", " + Qf + "))");
  EXPECT_EQ(after(&internalize_filter, R::negated(filter_p())), "AsFilter(NotIn(" + Pf + "))");
  // Already in the target shape.
  EXPECT_EQ(after(&internalize_filter, R::intersection(x, filter_p())), "unchanged");
}

// fold_difference turns an intersection with a negated operand into Difference, or into Range when
// both sides are ancestor sets.
TEST(OptimizeTest, Differences) {
  EXPECT_EQ(after(&fold_difference, R::intersection(x, R::negated(y))), "Difference(" + X + ", " + Y + ")");
  // The negated operand may come first; it still ends up as the subtracted side.
  EXPECT_EQ(after(&fold_difference, R::intersection(R::negated(y), x)), "Difference(" + X + ", " + Y + ")");
  // The negated ancestors' root becomes the first child, and the generation 0..3 of the kept side
  // is carried over.
  EXPECT_EQ(after(&fold_difference, R::intersection(anc(x, {0, 3}), R::negated(anc(y)))),
            "Range(" + Y + ", " + X + ", 0..3, " + All + ")");
  // A negated filter still forms a plain Difference.
  EXPECT_EQ(after(&fold_difference, R::intersection(x, R::negated(filter_p()))), "Difference(" + X +
                                                                                      ", Filter(HasConflict))");
  // With no negation there is no difference to form.
  EXPECT_EQ(after(&fold_difference, R::intersection(x, filter_p())), "unchanged");
}

// resolve_referenced_commits wraps the root in WithinReference, listing every commit id that the
// tree mentions.
TEST(OptimizeTest, ReferencedCommits) {
  // The ids appear in the order the lists are met.
  EXPECT_EQ(after(&resolve_referenced_commits, R::union_(x, y)),
            "WithinReference(Union(" + X + ", " + Y + "), [0101, 0202])");
  // A tree with no commit lists needs no wrapper.
  EXPECT_EQ(after(&resolve_referenced_commits, R::union_(R::root(), R::all())), "unchanged");
  const P wr = R::within(K::kWithinReference, x, {CommitId({9})});
  // A root that is already WithinReference is left as it is.
  EXPECT_EQ(after(&resolve_referenced_commits, wr), "unchanged");
  // Lists of commits first, then those of nested nodes.
  const P wv = R::within(K::kWithinVisibility, y, {CommitId({7})});
  // The inner y gets its own WithinReference inside wv; the outer list gives 0101, then wv's own
  // 07, then the nested 0202.
  EXPECT_EQ(after(&resolve_referenced_commits, R::union_(wv, x)),
            "WithinReference(Union(WithinVisibility(WithinReference(" + Y + ", [0202]), [07]), " + X +
                "), [0101, 07, 0202])");
  // A nested reference scope is not entered: its ids follow every list outside it.
  EXPECT_EQ(after(&resolve_referenced_commits, R::union_(R::union_(x, wr), anc(y))),
            "WithinReference(Union(Union(" + X + ", WithinReference(" + X + ", [09])), Ancestors(" + Y + ", " + Full +
                ", " + All + ")), [0101, 0202, 09])");
  // Ids are not deduplicated: the outer lists give 0101 and 0202, then the nested scopes give 09
  // and 07, and finally the 0202 from the reference created inside wv.
  EXPECT_EQ(after(&resolve_referenced_commits, R::union_(R::union_(wr, x), R::union_(wv, y))),
            "WithinReference(Union(Union(WithinReference(" + X + ", [09]), " + X +
                "), Union(WithinVisibility(WithinReference(" + Y + ", [0202]), [07]), " + Y +
                ")), [0101, 0202, 09, 07, 0202])");
}

// Every Range and Difference in its engine form, as the unfolding pass
// would make them all.
P unfold_all(const P& e) {
  // Rewrites bottom-up, so nested Ranges and Differences are unfolded before their parents.
  Transformed t = transform_expression_bottom_up(e, [](const P& n) -> Transformed {
    // A Difference a-b becomes a & ~b.
    if (n->is(K::kDifference)) return R::intersection(n->child(0), R::negated(n->child(1)));
    // child(0) is the root side and child(1) the heads side; the heads keep the node's generation
    // and parents ranges, while the subtracted ancestors use the defaults.
    if (n->is(K::kRange)) {
      return R::intersection(R::ancestors_range(n->child(1), n->generation(), n->parents_range()),
                             R::negated(anc(n->child(0))));
    }
    return std::nullopt;
  });
  // An empty result means nothing needed unfolding, so the input is returned.
  return t ? *t : e;
}

// Runs each pass that follows unfolding once, in pipeline order, feeding each pass the previous
// result.
P after_unfolding(P e) {
  for (const auto pass : {&fold_redundant_expression, &fold_generation, &flatten_intersections,
                          &sort_negations_and_ancestors, &fold_ancestors_union, &internalize_filter,
                          &fold_heads_range, &fold_difference, &fold_not_in_ancestors}) {
    // A pass that reports no change leaves e as it is.
    if (Transformed t = pass(e)) e = std::move(*t);
  }
  return e;
}

// A Range or Difference the unfolding leaves as it is comes out of the
// passes after it as it would have unfolded; the others are unfolded.
TEST(OptimizeTest, RangesLeftFoldedOptimiseAsUnfolded) {
  const P z = commits(3);
  const P range = R::range(x, y);
  const P diff = R::minus(x, y);
  // A Range with non-default generation and parents ranges, so unfolding must carry both into the
  // ancestors it builds.
  const P heads_range = R::range(R::root(), R::visible_heads(), {1, 5}, {0, 1});
  const struct {
    P in;
    bool kept;
  } cases[] = {
      {range, true},
      {diff, true},
      {heads_range, true},
      {R::minus(R::leaf(K::kVisibleHeadsOrReferenced), R::root()), true},
      {R::union_(z, range), true},
      {R::union_(R::none(), diff), true},
      {R::negated(R::negated(range)), true},
      {R::unary(K::kPresent, R::union_(diff, filter_p())), true},
      {R::descendants_range(R::descendants_range(range, {1, 2}), {1, 2}), true},
      {R::unary(K::kRoots, R::binary(K::kDagRange, range, diff)), true},
      {R::counted(K::kLatest, R::union_(range, filter_q()), 2), true},
      {R::within(K::kWithinReference, R::union_(range, diff), {CommitId({1, 1})}), true},
      // Below variants that act on the unfolded form, or of other operands.
      {R::intersection(z, range), false},
      {R::intersection(range, z), false},
      {R::intersection(R::negated(anc(z)), diff), false},
      {R::intersection(z, R::union_(R::none(), range)), false},
      {R::intersection(z, R::negated(R::negated(diff))), false},
      {R::unary(K::kHeads, range), false},
      {R::unary(K::kHeads, R::union_(range, z)), false},
      {anc(range), false},
      {anc(diff, {1, 2}), false},
      {R::unary(K::kAsFilter, R::union_(diff, filter_p())), false},
      {R::range(z, range), false},
      {R::minus(diff, z), false},
      {R::range(anc(x, {1, 2}), y), false},
      {R::range(x, anc(y, {1, 2})), false},
      {R::minus(x, R::all()), false},
      {R::minus(R::commits({}), y), false},
      {R::minus(x, filter_p()), false},
  };
  // For each case, unfold_difference's output must optimize the same as unfold_all's, and kept
  // says whether unfold_difference left the input unchanged.
  for (const auto& tc : cases) {
    const Transformed unfolded = unfold_difference(tc.in);
    const P now = unfolded ? *unfolded : tc.in;
    EXPECT_EQ(text(after_unfolding(now)), text(after_unfolding(unfold_all(tc.in)))) << text(tc.in);
    // Equal printed text is what counts as kept.
    EXPECT_EQ(text(now) == text(tc.in), tc.kept) << text(tc.in);
  }
}

// When no pass changes anything, optimize must return the very same node, checked by comparing
// pointers.
TEST(OptimizeTest, UnchangedKeepsTheRoot) {
  const P e = R::union_(R::root(), R::visible_heads());
  EXPECT_EQ(optimize(e).get(), e.get());
}

}  // namespace
}  // namespace vz_lib::revset
