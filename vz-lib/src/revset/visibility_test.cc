/*
 * Checks how resolved revset expressions are translated to engine form by comparing debug strings,
 * using one fixed context: referenced commit 11, visible heads aa and bb, and root 00. The Rows
 * table covers each translation rule, including where filters end up and how within-nodes scope
 * the context. Separate tests cover normalized heads, ranges that have gone through optimize, and
 * converting evaluation errors to backend errors.
 */
#include <gtest/gtest.h>

#include "vz_lib/backend.h"
#include "vz_lib/error.h"
#include "vz_lib/revset_engine.h"
#include "vz_lib/revset_optimize.h"

namespace vz_lib::revset {
namespace {

using R = ResolvedRevsetExpression;
using P = ResolvedExpressionPtr;
using K = ExprKind;

const CommitId kRoot({0});
const std::vector<CommitId> kHeads = {CommitId({0xaa}), CommitId({0xbb})};
const std::vector<CommitId> kReferenced = {CommitId({0x11})};
// The expected form of "all" in this context: ancestors of [11, aa, bb], with the full generation
// and parents ranges printed as the largest 64-bit and 32-bit unsigned values.
const std::string AllText = "Ancestors(Commits([11, aa, bb]), 0..18446744073709551615, 0..4294967295)";

// normalized defaults to false, so visible heads come out wrapped in Heads.
std::string resolved(const P& e, bool normalized = false) {
  const VisibilityResolutionContext context{kReferenced, kHeads, &kRoot, normalized};
  return context.resolve(*e)->debug_string();
}

// A has_conflict filter expression, reused as the filter operand in several rows.
P desc() { return R::filter(RevsetFilterPredicate::has_conflict()); }

TEST(VisibilityTest, Rows) {
  const P x = R::commits({CommitId({0x01})});
  const struct {
    P in;
    std::string out;
  } cases[] = {
      {R::none(), "Commits([])"},
      {R::root(), "Commits([00])"},
      {R::all(), AllText},
      {R::visible_heads(), "Heads(Commits([aa, bb]))"},
      {R::leaf(K::kVisibleHeadsOrReferenced), "Commits([11, aa, bb])"},
      {desc(), "Filtered(" + AllText + ", Filter(HasConflict))"},
      {R::intersection(x, desc()), "Filtered(Commits([01]), Filter(HasConflict))"},
      {R::intersection(desc(), x), "Intersection(Filtered(" + AllText + ", Filter(HasConflict)), Commits([01]))"},
      {R::unary(K::kAsFilter, R::leaf(K::kDivergent)), "Filtered(" + AllText + ", Divergent([aa, bb]))"},
      {R::negated(x), "Difference(" + AllText + ", Commits([01]))"},
      {R::descendants_range(x, {0, 3}), "DagRange(Commits([01]), Commits([11, aa, bb]), 0..3)"},
      {R::heads_range(R::none(), x, kParentsAll, R::all()), "HeadsRange(Commits([]), Commits([01]), 0..4294967295, None)"},
      {R::heads_range(R::none(), x, kParentsAll, x),
       "HeadsRange(Commits([]), Commits([01]), 0..4294967295, Set(Commits([01])))"},
      {R::intersection(x, R::unary(K::kAsFilter, R::minus(desc(), R::coalesce2(x, x)))),
       "Filtered(Commits([01]), Intersection(Filter(HasConflict), NotIn(Set(Coalesce(Commits([01]), "
       "Commits([01]))))))"},
      {R::within(K::kWithinVisibility, R::union_(R::all(), R::visible_heads()), {CommitId({0xcc})}),
       "Union(Ancestors(Commits([11, cc]), 0..18446744073709551615, 0..4294967295), Heads(Commits([cc])))"},
      {R::within(K::kWithinReference, R::leaf(K::kForks), {CommitId({0x22})}), "Forks(Commits([22, aa, bb]))"},
      {R::unary(K::kMergePoint, x), "MergePoint(Commits([01]), Commits([11, aa, bb]))"},
      {R::unary(K::kPresent, x), "Commits([01])"},
  };
  // The input's debug string is attached so a failing row can be identified.
  for (const auto& tc : cases) EXPECT_EQ(resolved(tc.in), tc.out) << debug_string(*tc.in);
}

TEST(VisibilityTest, NormalisedHeadsAreTakenAsTheyAre) {
  EXPECT_EQ(resolved(R::visible_heads(), true), "Commits([aa, bb])");
}

TEST(VisibilityTest, RangeBetweenCommitsSurvivesTheWholeRoad) {
  // What walk_revs hands the index: the same range, its commits referenced.
  const P e = optimize(R::range(R::commits({CommitId({0x02})}), R::commits({CommitId({0x03})})));
  // This context has no referenced commits, matching what walk_revs hands the index.
  const VisibilityResolutionContext context{{}, kHeads, &kRoot, false};
  EXPECT_EQ(context.resolve(*e)->debug_string(),
            "Range(Commits([02]), Commits([03]), 0..18446744073709551615, 0..4294967295)");
  // A range with no roots still resolves to a Range over Commits([]) rather than to some other
  // form.
  const P no_roots = optimize(R::range(R::commits({}), R::commits({CommitId({0x03})})));
  EXPECT_EQ(context.resolve(*no_roots)->debug_string(),
            "Range(Commits([]), Commits([03]), 0..18446744073709551615, 0..4294967295)");
}

TEST(EvaluationErrorTest, AsStoreError) {
  const backend::BackendError missing = backend::BackendError::object_not_found("commit", "ab", nullptr);
  // Going through RevsetEvaluationError keeps both the backend kind and the message.
  const backend::BackendError carried = RevsetEvaluationError::backend(missing).to_backend_error();
  EXPECT_EQ(carried.kind, backend::BackendError::Kind::kObjectNotFound);
  EXPECT_EQ(carried.message(), missing.message());
  // A non-backend error converts to kOther and keeps its own message.
  const backend::BackendError wrapped = RevsetEvaluationError::other(make_error("bad set")).to_backend_error();
  EXPECT_EQ(wrapped.kind, backend::BackendError::Kind::kOther);
  EXPECT_EQ(wrapped.message(), "bad set");
}

}  // namespace
}  // namespace vz_lib::revset
