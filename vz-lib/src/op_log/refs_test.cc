/*
 * Checks ref-target and remote-ref merging against a small ancestry index that logs every
 * is_ancestor query, so each case pins both the merged target and the exact sequence of queries.
 */
#include "vz_lib/refs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "testing/index_stub.h"

namespace vz_lib::refs {
namespace {

using index::IndexError;
using index::IndexResult;
using op_store::CommitId;
using op_store::RefTarget;
using op_store::RemoteRef;
using op_store::RemoteRefState;
using Term = RefTarget::Term;

CommitId cid(std::string_view name) { return CommitId::from_bytes(name); }

// Ancestry over one-letter commits given as "A<B" (A is a proper ancestor
// of B, transitively closed by the test), logging every query as "x<y" and
// failing the query named in `fail`.
class TestIndex final : public testing::IndexStub {
 public:
  explicit TestIndex(std::set<std::string> ancestry) : ancestry_(std::move(ancestry)) {}

  // Every commit counts as its own ancestor; any other pair is true only when listed, and nothing
  // is closed here, so each needed pair is listed.
  IndexResult<bool> is_ancestor(const CommitId& ancestor, const CommitId& descendant) const override {
    const std::string query = std::string(ancestor.as_byte_view()) + "<" + std::string(descendant.as_byte_view());
    queries.push_back(query);
    if (query == fail) return std::unexpected(IndexError::other(make_error("index broke")));
    return ancestor == descendant || ancestry_.contains(query);
  }

  mutable std::vector<std::string> queries;
  std::string fail;

 private:
  std::set<std::string> ancestry_;
};

// A target from letters: "B" is normal, "-" absent, "BAC" the conflict
// B, A, C; "_" stands for an absent term.
RefTarget t(std::string_view terms) {
  if (terms == "-") return RefTarget::absent();
  std::vector<Term> out;
  for (char c : terms) out.push_back(c == '_' ? Term() : Term(cid(std::string(1, c))));
  return RefTarget::from_merge(merge::Merge<Term>::from_vec(std::move(out)));
}

using Queries = std::vector<std::string>;

// In the row B, A, C with A<B, A<C and B<C, the query B<C makes B the add to drop and A<B finds A
// as its remove, which leaves C. With only A<C and B<C, B is still superseded, but A is not its
// ancestor, so the conflict B, A, C stays.
TEST(MergeRefTargetsTest, Cases) {
  struct Case {
    std::string left, base, right;
    std::set<std::string> ancestry;
    std::string result;
    Queries queries;
  };
  // The first five rows resolve by the trivial rule without touching the index. In -, A, B the
  // only other add is absent, so no pair is ever tested. In B, -, C the absent base matches as a
  // remove without a query.
  const Case cases[] = {
      {"B", "A", "A", {}, "B", {}},
      {"A", "A", "B", {}, "B", {}},
      {"BAC", "X", "BAC", {}, "BAC", {}},
      {"-", "A", "A", {}, "-", {}},
      {"B", "A", "B", {}, "B", {}},
      {"B", "A", "C", {"A<B", "A<C", "B<C"}, "C", {"B<C", "A<B"}},
      {"B", "-", "C", {"B<C"}, "C", {"B<C"}},
      {"B", "A", "C", {}, "BAC", {"B<C", "C<B"}},
      {"-", "A", "B", {"A<B"}, "_AB", {}},
      {"B", "A", "C", {"A<C", "B<C"}, "BAC", {"B<C", "A<B"}},
      // Two pairs taken out one after the other; the search restarts at add 0.
      {"BAC", "A", "DAC", {"A<B", "A<C", "A<D", "B<D", "C<D"}, "D",
       {"B<C", "C<B", "B<D", "A<B", "A<C", "D<C", "C<D", "A<C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + " " + c.base + " " + c.right);
    TestIndex index(c.ancestry);
    auto merged = merge_ref_targets(index, t(c.left), t(c.base), t(c.right));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, t(c.result));
    EXPECT_EQ(index.queries, c.queries);
  }
}

TEST(MergeRefTargetsTest, AFailedQueryFailsTheMerge) {
  TestIndex index({"A<B", "A<C", "B<C"});
  // Failing A<B breaks the remove search after B<C succeeded; failing B<C breaks the comparison of
  // adds.
  index.fail = "A<B";
  auto merged = merge_ref_targets(index, t("B"), t("A"), t("C"));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "index broke");
  EXPECT_EQ(index.queries, (Queries{"B<C", "A<B"}));
  index.fail = "B<C";
  EXPECT_EQ(merge_ref_targets(index, t("B"), t("A"), t("C")).error().message(), "index broke");
  // A trivially resolved merge makes no query, so the set failure is never reached.
  EXPECT_EQ(*merge_ref_targets(index, t("B"), t("A"), t("A")), t("B"));

  auto remote = merge_remote_refs(index, RemoteRef{t("B"), {}}, RemoteRef{t("A"), {}}, RemoteRef{t("C"), {}});
  EXPECT_FALSE(remote);
}

TEST(MergeRemoteRefsTest, StatesMergeApartFromTargets) {
  TestIndex index({});
  const auto tracked = RemoteRefState::kTracked;
  const auto untracked = RemoteRefState::kUntracked;
  // Target B wins because right kept base's target, while state tracked wins because left kept
  // base's state.
  auto merged = merge_remote_refs(index, RemoteRef{t("B"), untracked}, RemoteRef{t("A"), untracked},
                                  RemoteRef{t("A"), tracked});
  EXPECT_EQ(*merged, (RemoteRef{t("B"), tracked}));
  merged = merge_remote_refs(index, RemoteRef{t("A"), tracked}, RemoteRef{t("A"), untracked},
                             RemoteRef{t("A"), untracked});
  EXPECT_EQ(merged->state, tracked);
}

TEST(FindPairToRemoveTest, AbsentRemoveCountsAsAncestor) {
  TestIndex index({"B<C"});
  // B_C is add B, absent remove, add C: B<C marks B, and the absent remove matches without a
  // query, giving remove 0 and add 0.
  auto pair = find_pair_to_remove(index, t("B_C").as_merge());
  ASSERT_TRUE(pair && *pair);
  EXPECT_EQ(**pair, (std::pair<size_t, size_t>{0, 0}));
  EXPECT_EQ(index.queries, Queries{"B<C"});
  TestIndex none({});
  EXPECT_EQ(*find_pair_to_remove(none, t("BAC").as_merge()), std::nullopt);
}

}  // namespace
}  // namespace vz_lib::refs
