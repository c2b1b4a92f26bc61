// Set operations, walk tests, walks, messages and graph edges on small
// hand-made graphs held in an in-memory index.
#include <gtest/gtest.h>

#include "testing/resolved_node.h"
#include "default_index/indexes.h"
#include "default_index/revset_engine.h"
#include "default_index/revset_graph_iterator.h"
#include "util/union_find.h"

namespace vz_lib::default_index {
namespace {

using RE = revset::ResolvedExpression;
using Positions = std::vector<GlobalCommitPosition>;
using E = revset::GraphEdgeKind;

using testing::node;

// Builds a four-byte id from the low 16 bits of n; graph_of reads those two bytes back.
CommitId id_of(uint32_t n) { return CommitId(std::vector<uint8_t>{0xab, uint8_t(n >> 8), uint8_t(n), 0}); }

Positions ps(std::initializer_list<uint32_t> values) {
  Positions out;
  for (uint32_t v : values) out.push_back(GlobalCommitPosition{v});
  return out;
}

// Commits 0..n-1, each with the given parents.
std::unique_ptr<DefaultMutableIndex> graph(const std::vector<std::vector<uint32_t>>& parents) {
  // Commits are added in list order, so commit n sits at position n and every parent must come
  // earlier in the list; the tests read positions as commit numbers.
  auto index = DefaultMutableIndex::full(4, 4);
  for (uint32_t i = 0; i < parents.size(); ++i) {
    std::vector<CommitId> ids;
    for (uint32_t p : parents[i]) ids.push_back(id_of(p));
    // Change ids also carry n, so no two commits share a change.
    index->add_commit_data(id_of(i), ChangeId(std::vector<uint8_t>{1, 2, uint8_t(i >> 8), uint8_t(i)}), ids);
  }
  return index;
}

// A positions stream of fixed items.
class FixedWalk final : public PositionsWalk {
 public:
  explicit FixedWalk(std::vector<PositionResult> items) : items_(std::move(items)) {}
  std::optional<PositionResult> next(const CompositeIndex&) override {
    ++pulled;
    if (at_ == items_.size()) return std::nullopt;
    return items_[at_++];
  }
  int pulled = 0;

 private:
  std::vector<PositionResult> items_;
  size_t at_ = 0;
};

// Each positions() call starts a new walk from the first item, and its predicate is empty, so it
// only serves set operations that walk it.
class FixedSet final : public InternalRevset {
 public:
  explicit FixedSet(std::vector<PositionResult> items) : items_(std::move(items)) {}
  DebugText debug_text() const override { return DebugText::record("FixedSet"); }
  PredicateFn to_predicate_fn() const override { return {}; }
  PositionsWalkPtr positions() const override { return std::make_unique<FixedWalk>(items_); }

 private:
  std::vector<PositionResult> items_;
};

RevsetEvaluationError failure(const char* text) { return RevsetEvaluationError::other(make_error(text)); }

// Drains a set's walk; an error item becomes its message and the walk goes on, so a test sees
// where in the stream an error falls.
std::vector<std::string> read(const InternalRevset& set, const CompositeIndex& index) {
  std::vector<std::string> out;
  PositionsWalkPtr walk = set.positions();
  while (auto item = walk->next(index)) out.push_back(*item ? std::to_string((*item)->value) : item->error().message());
  return out;
}

class WalksTest : public ::testing::Test {
 protected:
  // 0 root; 1, 2 on 0; 3 merges 1 and 2; 4 on 3; 5 on 2; 6 merges 4 and 5;
  // 7..9 a line on 6.
  WalksTest() : index_(graph({{}, {0}, {0}, {1, 2}, {3}, {2}, {4, 5}, {6}, {7}, {8}})) {}
  const CompositeIndex& index() const { return index_->composite(); }
  // Values are given in descending order, the order the set operations merge.
  InternalRevsetPtr eager(std::initializer_list<uint32_t> values) { return std::make_unique<EagerRevset>(ps(values)); }
  // Evaluates without a store; a failed evaluation becomes a one-entry list holding its message.
  std::vector<std::string> eval(const RE& e) {
    auto set = EvaluationContext(nullptr, index()).evaluate(e);
    if (!set) return {set.error().message()};
    return read(**set, index());
  }
  RE::Ptr commits(std::initializer_list<uint32_t> values) {
    std::vector<CommitId> ids;
    for (uint32_t v : values) ids.push_back(id_of(v));
    return RE::commits(std::move(ids));
  }
  std::unique_ptr<DefaultMutableIndex> index_;
};

TEST_F(WalksTest, SetOperationsMergeDescendingStreams) {
  // Both inputs descend: the union interleaves them and lists 5 once, the intersection keeps 5
  // alone and the difference drops 5 from set1.
  const auto op = [&](SetOp o) { return read(SetOpRevset(o, eager({9, 5, 2}), eager({7, 5, 1})), index()); };
  using V = std::vector<std::string>;
  EXPECT_EQ(op(SetOp::kUnion), (V{"9", "7", "5", "2", "1"}));
  EXPECT_EQ(op(SetOp::kIntersection), (V{"5"}));
  EXPECT_EQ(op(SetOp::kDifference), (V{"9", "2"}));
  // With an empty side the union is the other side, and a difference taken from an empty set is
  // empty.
  EXPECT_EQ(read(SetOpRevset(SetOp::kUnion, eager({9, 5}), EagerRevset::empty()), index()), (V{"9", "5"}));
  EXPECT_EQ(read(SetOpRevset(SetOp::kDifference, EagerRevset::empty(), eager({3})), index()), V{});
}

TEST_F(WalksTest, ErrorsGoOutBeforeComparisons) {
  using V = std::vector<std::string>;
  // set2 fails before its first position: the difference hands that out first.
  auto set1 = std::make_unique<FixedSet>(std::vector<PositionResult>{GlobalCommitPosition{5}, GlobalCommitPosition{2}});
  auto set2 = std::make_unique<FixedSet>(std::vector<PositionResult>{std::unexpected(failure("boom")), GlobalCommitPosition{2}});
  // set2's error comes out before 5 is compared with anything; 2 is still removed because set2
  // holds it.
  EXPECT_EQ(read(SetOpRevset(SetOp::kDifference, std::move(set1), std::move(set2)), index()), (V{"boom", "5"}));
  // An empty set1 never shows set2's error.
  auto none = std::make_unique<FixedSet>(std::vector<PositionResult>{});
  auto failing = std::make_unique<FixedSet>(std::vector<PositionResult>{std::unexpected(failure("boom"))});
  EXPECT_EQ(read(SetOpRevset(SetOp::kDifference, std::move(none), std::move(failing)), index()), V{});
  // Both fronts errors: walk1's first.
  auto e1 = std::make_unique<FixedSet>(std::vector<PositionResult>{std::unexpected(failure("one")), GlobalCommitPosition{3}});
  auto e2 = std::make_unique<FixedSet>(std::vector<PositionResult>{std::unexpected(failure("two")), GlobalCommitPosition{3}});
  // After both errors, 3 is in both sets and comes out once.
  EXPECT_EQ(read(SetOpRevset(SetOp::kUnion, std::move(e1), std::move(e2)), index()), (V{"one", "two", "3"}));
}

TEST_F(WalksTest, WalkTestAnswersDescendingQueriesOnce) {
  const EagerRevset set(ps({9, 5, 2}));
  // The predicate walks the set alongside descending queries: 9 and 5 are members, 6 and 1 are
  // not.
  PredicateFn f = set.to_predicate_fn();
  std::vector<bool> answers;
  for (uint32_t q : {9u, 6u, 5u, 1u}) answers.push_back(*f(index(), GlobalCommitPosition{q}));
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
  // A fresh predicate asked for 5 first has moved past 9, so a later query for 9 answers false
  // although 9 is a member.
  PredicateFn g = set.to_predicate_fn();
  EXPECT_TRUE(*g(index(), GlobalCommitPosition{5}));
  EXPECT_FALSE(*g(index(), GlobalCommitPosition{9}));
}

TEST_F(WalksTest, GenerationRanges) {
  // 9 reaches 6 in 3 steps; 3 is reached from 6 in 2 steps (via 4) only.
  // From the merge 6: 5 at distance 1, 2 at distances 2 (via 5) and 3 (via 4, 3).
  const auto ancestors = [&](revset::GenerationRange g, revset::ParentsRange p = revset::kParentsAll) {
    auto e = node(RE::Kind::kAncestors, commits({6}));
    e->generation = g;
    e->parents_range = p;
    return eval(*e);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ancestors({0, 1}), V{"6"});
  EXPECT_EQ(ancestors({1, 2}), (V{"5", "4"}));
  // A parent range of {0, 1} follows first parents only, so from 6 it reaches 4 and not 5.
  EXPECT_EQ(ancestors({1, 2}, {0, 1}), V{"4"});
  EXPECT_EQ(ancestors({2, 3}), (V{"3", "2"}));
  // At distance 3: 1 and 2 through 4 and 3, and 0 through 5 and 2.
  EXPECT_EQ(ancestors({3, 4}), (V{"2", "1", "0"}));
  EXPECT_EQ(ancestors({2, 4}), (V{"3", "2", "1", "0"}));
  EXPECT_EQ(ancestors({3, 2}), V{});
  // An upper bound near the 64-bit maximum reaches every ancestor.
  EXPECT_EQ(ancestors({0, 18446744073709551614ull}), (V{"6", "5", "4", "3", "2", "1", "0"}));
  // A lower bound of 2^32 fails with this message instead of giving a set.
  EXPECT_EQ(ancestors({4294967296ull, 4294967297ull}), V{"Lower bound of generation (4294967296) is too large"});

  // 0 is reached from 3 at distances 1 and 3.
  auto small = graph({{}, {0}, {1}, {2, 0}});
  const auto from3 = [&](revset::GenerationRange g) {
    auto e = node(RE::Kind::kAncestors, commits({3}));
    e->generation = g;
    e->parents_range = revset::kParentsAll;
    auto set = EvaluationContext(nullptr, small->composite()).evaluate(*e);
    return read(**set, small->composite());
  };
  // {2, 3} keeps 1 only, while {2, 4} adds 0 at distance 3 although 0 is also a parent of 3: any
  // one distance in range selects a commit.
  EXPECT_EQ(from3({2, 3}), V{"1"});
  EXPECT_EQ(from3({2, 4}), (V{"1", "0"}));
}

TEST_F(WalksTest, EvaluatorMessagesAndCounts) {
  using V = std::vector<std::string>;
  auto missing = RE::commits({id_of(3), id_of(77), id_of(1)});
  // id_of(77) is not in the index, so the whole evaluation fails with this message though 3 and 1
  // are present.
  EXPECT_EQ(eval(*missing), V{"Commit ID ab004d00 not found in index (index or view might be corrupted)"});
  // Duplicates collapse and the set comes out by descending position.
  EXPECT_EQ(eval(*commits({3, 7, 3})), (V{"7", "3"}));
  const auto counted = [&](RE::Kind kind, RE::Ptr candidates, uint64_t count) {
    auto e = node(kind, std::move(candidates));
    e->count = count;
    return eval(*e);
  };
  // kExactly passes the set through when its size equals count and fails otherwise, naming the
  // count and, when too few, how many there were; zero commits against a count of zero is an empty
  // set.
  EXPECT_EQ(counted(RE::Kind::kExactly, commits({2, 4}), 2), (V{"4", "2"}));
  EXPECT_EQ(counted(RE::Kind::kExactly, commits({2, 4, 6}), 2), V{"The revset has more than the expected 2 revisions"});
  EXPECT_EQ(counted(RE::Kind::kExactly, commits({2}), 2), V{"The revset has fewer than the expected 2 revisions (got 1)"});
  EXPECT_EQ(counted(RE::Kind::kExactly, commits({}), 0), V{});
  // One commit against a count of UINT64_MAX still comes back as a single entry.
  EXPECT_EQ(counted(RE::Kind::kExactly, commits({1}), UINT64_MAX).size(), 1u);
  // Bisect of 9, 7, 4 and 2 gives 4, and a single candidate gives itself.
  EXPECT_EQ(eval(*node(RE::Kind::kBisect, commits({9, 7, 4, 2}))), V{"4"});
  EXPECT_EQ(eval(*node(RE::Kind::kBisect, commits({9}))), V{"9"});
  // A Union whose second operand fails fails.
  EXPECT_EQ(eval(*node(RE::Kind::kUnion, commits({1}), RE::commits({id_of(99)}))).size(), 1u);
}

TEST_F(WalksTest, EvaluatedSetDebugTextOnOneLineAndOnePerLine) {
  using PE = revset::ResolvedPredicateExpression;
  // The filtered branch keeps candidates that are not merges; its NotIn predicate wraps a
  // parent-count filter starting at two.
  auto not_merge = std::make_unique<PE>();
  not_merge->kind = PE::Kind::kNotIn;
  not_merge->children.push_back(std::make_unique<PE>());
  not_merge->children[0]->kind = PE::Kind::kFilter;
  not_merge->children[0]->filter = revset::RevsetFilterPredicate::parent_count({2, UINT32_MAX});
  auto filtered = node(RE::Kind::kFiltered, commits({6, 5}));
  filtered->predicate = std::move(not_merge);
  auto e = node(RE::Kind::kUnion, commits({4}), std::move(filtered));
  // Evaluated through the index with a null store. The one-line text nests each set inside its
  // parent's braces; the multi-line form puts one field per line, indents four spaces per level
  // and ends items with commas.
  auto set = index_->as_index().evaluate_revset(*e, nullptr);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ((*set)->debug_string(),
            "RevsetImpl { inner: UnionRevset { set1: EagerRevset { positions: [GlobalCommitPosition(4)] }, "
            "set2: FilterRevset { candidates: EagerRevset { positions: [GlobalCommitPosition(6), "
            "GlobalCommitPosition(5)] }, predicate: NotInPredicate(PurePredicateFn { .. }) } }, .. }");
  EXPECT_EQ((*set)->debug_string_multi_line(),
            "RevsetImpl {\n"
            "    inner: UnionRevset {\n"
            "        set1: EagerRevset {\n"
            "            positions: [\n"
            "                GlobalCommitPosition(\n"
            "                    4,\n"
            "                ),\n"
            "            ],\n"
            "        },\n"
            "        set2: FilterRevset {\n"
            "            candidates: EagerRevset {\n"
            "                positions: [\n"
            "                    GlobalCommitPosition(\n"
            "                        6,\n"
            "                    ),\n"
            "                    GlobalCommitPosition(\n"
            "                        5,\n"
            "                    ),\n"
            "                ],\n"
            "            },\n"
            "            predicate: NotInPredicate(\n"
            "                PurePredicateFn { .. },\n"
            "            ),\n"
            "        },\n"
            "    },\n"
            "    ..\n"
            "}");
  // A RevWalkRevset prints only its name.
  EXPECT_EQ(RevWalkRevset(nullptr).debug_string(), "RevWalkRevset { .. }");
}

TEST_F(WalksTest, DescendantWalksAndForks) {
  using V = std::vector<std::string>;
  const auto dag_range = [&](std::initializer_list<uint32_t> roots, std::initializer_list<uint32_t> heads,
                             revset::GenerationRange g) {
    auto e = node(RE::Kind::kDagRange, commits(roots), commits(heads));
    e->generation = g;
    return eval(*e);
  };
  // Every descendant of 2 that is an ancestor of 9, which leaves out 0 and 1.
  EXPECT_EQ(dag_range({2}, {9}, revset::kGenerationFull), (V{"9", "8", "7", "6", "5", "4", "3", "2"}));
  // Generation counts steps up from the root 2: 3 and 5 are one step away, 4 and 6 two, and {0, 1}
  // is 2 alone.
  EXPECT_EQ(dag_range({2}, {9}, {1, 2}), (V{"5", "3"}));
  EXPECT_EQ(dag_range({2}, {9}, {2, 3}), (V{"6", "4"}));
  EXPECT_EQ(dag_range({2}, {9}, {0, 1}), V{"2"});
  // 5 is not an ancestor of 4, so the range is empty for any generation.
  EXPECT_EQ(dag_range({5}, {4}, revset::kGenerationFull), V{});
  EXPECT_EQ(dag_range({5}, {4}, {1, 2}), V{});
  // Among 9's ancestors, 2 has children 3 and 5 and 0 has children 1 and 2.
  EXPECT_EQ(eval(*node(RE::Kind::kForks, commits({9}))), (V{"2", "0"}));
  // 5 and 8 descend from 2, so 2 is the only root and 8 the only head.
  EXPECT_EQ(eval(*node(RE::Kind::kRoots, commits({2, 5, 8}))), V{"2"});
  EXPECT_EQ(eval(*node(RE::Kind::kHeads, commits({2, 5, 8}))), V{"8"});
  EXPECT_EQ(eval(*node(RE::Kind::kMergePoint, commits({1, 5}), commits({9}))), V{"6"});
  // 4 and 5 share the ancestors 2 and 0, and 2 is the newer; an empty input gives an empty set.
  EXPECT_EQ(eval(*node(RE::Kind::kForkPoint, commits({4, 5}))), V{"2"});
  EXPECT_EQ(eval(*node(RE::Kind::kForkPoint, commits({}))), V{});
}

TEST_F(WalksTest, QueueKeepsEqualItemsAndPopsTheHeldOneFirst) {
  // The queue pops highest position first and keeps both pushes of 5. Neither the 2 given at
  // construction nor 1, which is below it, ever comes out.
  RevWalkQueue<NaturalPos, NoValue> queue(NaturalPos{GlobalCommitPosition{2}});
  for (uint32_t p : {5u, 1u, 7u, 5u, 3u}) queue.push(NaturalPos{GlobalCommitPosition{p}});
  std::vector<uint32_t> popped;
  while (auto item = queue.pop()) popped.push_back(item->pos.pos.value);
  EXPECT_EQ(popped, (std::vector<uint32_t>{7, 5, 5, 3}));
}

TEST(UnionFindTest, SizesRootsAndPathCompression) {
  UnionFind<uint32_t> u;
  // Looking up an unknown value makes it a one-element set rooted at itself, so entry(4) exists
  // afterwards.
  EXPECT_EQ(u.find_node(4).root, 4u);
  EXPECT_EQ(u.find_node(4).size, 1u);
  ASSERT_NE(u.entry(4), nullptr);
  u.unite(1, 2);
  // Uniting two sets of equal size keeps the first argument's root.
  EXPECT_EQ(u.find_node(2).root, 1u);
  EXPECT_EQ(u.find_node(2).size, 2u);
  u.unite(5, 6);
  u.unite(5, 7);
  u.unite(8, 5);  // size 1 against size 3: the larger piece's root wins
  EXPECT_EQ(u.find_node(8).root, 5u);
  EXPECT_EQ(u.find_node(8).size, 4u);
  // A chain built by equal-size unions; one lookup flattens the path.
  UnionFind<uint32_t> chain;
  // Steps 1, 2, 4 and 8 unite equal-size pieces under the lower number, leaving the path 15, 14,
  // 12, 8, 0.
  for (uint32_t step = 1; step < 16; step *= 2) {
    for (uint32_t i = 0; i < 16; i += 2 * step) chain.unite(i, i + step);
  }
  EXPECT_EQ(chain.find_node(15).root, 0u);
  // After the lookup from 15, 15 and each node on its path point straight at 0.
  EXPECT_EQ(chain.entry(15)->root, 0u);
  EXPECT_EQ(chain.entry(14)->root, 0u);
  EXPECT_EQ(chain.entry(12)->root, 0u);
}

// --- Graph edges -------------------------------------------------------------------

using Edges = std::vector<std::pair<uint32_t, E>>;

// Builds the graph, evaluates the listed members as one set and streams its graph, giving each
// emitted commit and its edges as commit numbers.
std::vector<std::pair<uint32_t, Edges>> graph_of(const std::vector<std::vector<uint32_t>>& parents,
                                                 std::initializer_list<uint32_t> members) {
  auto index = graph(parents);
  std::vector<CommitId> ids;
  for (uint32_t m : members) ids.push_back(id_of(m));
  auto set = index->as_index().evaluate_revset(*RE::commits(ids), nullptr);
  auto stream = (*set)->stream_graph();
  std::vector<std::pair<uint32_t, Edges>> out;
  // Reads back the two bytes id_of stores.
  const auto number = [](const CommitId& id) { return uint32_t(id.as_bytes()[1] << 8 | id.as_bytes()[2]); };
  while (auto item = stream->next()) {
    Edges edges;
    for (const auto& e : (*item)->second) edges.emplace_back(number(e.target), e.kind);
    out.emplace_back(number((*item)->first), std::move(edges));
  }
  return out;
}

TEST(GraphTest, EdgeKindsAndPruning) {
  using G = std::vector<std::pair<uint32_t, Edges>>;
  // A line 0 <- 1 <- 2.
  EXPECT_EQ(graph_of({{}, {0}, {1}}, {2, 1, 0}), (G{{2, {{1, E::kDirect}}}, {1, {{0, E::kDirect}}}, {0, {}}}));
  // With only 2 selected, its edge goes to its direct parent 1 and is marked missing because 1 is
  // not a member.
  EXPECT_EQ(graph_of({{}, {0}, {1}}, {2}), (G{{2, {{1, E::kMissing}}}}));
  // Two children of an outside commit 1 whose parent 0 is a member.
  EXPECT_EQ(graph_of({{}, {0}, {1}, {1}}, {3, 2, 0}),
            (G{{3, {{0, E::kIndirect}}}, {2, {{0, E::kIndirect}}}, {0, {}}}));
  // A merge of two outside commits leading to the same member.
  EXPECT_EQ(graph_of({{}, {0}, {0}, {1, 2}}, {3, 0}), (G{{3, {{0, E::kIndirect}}}, {0, {}}}));
  // Outside parents leading to A (2) and B (0), B an ancestor of A: only A.
  EXPECT_EQ(graph_of({{}, {0}, {1}, {2}, {0}, {3, 4}}, {5, 2, 0}),
            (G{{5, {{2, E::kIndirect}}}, {2, {{0, E::kIndirect}}}, {0, {}}}));
  // Two member parents, one an ancestor of the other: both direct edges kept.
  EXPECT_EQ(graph_of({{}, {0}, {1, 0}}, {2, 1, 0}),
            (G{{2, {{1, E::kDirect}, {0, E::kDirect}}}, {1, {{0, E::kDirect}}}, {0, {}}}));
  // A member parent A (1) and an outside parent leading to B (2) above A: only B.
  EXPECT_EQ(graph_of({{}, {0}, {1}, {2}, {1, 3}}, {4, 2, 1}),
            (G{{4, {{2, E::kIndirect}}}, {2, {{1, E::kDirect}}}, {1, {{0, E::kMissing}}}}));
  // A direct parent A (1) and an outside parent leading to A: both kept.
  EXPECT_EQ(graph_of({{}, {0}, {1}, {1, 2}}, {3, 1}),
            (G{{3, {{1, E::kDirect}, {1, E::kIndirect}}}, {1, {{0, E::kMissing}}}}));
  // Outside parents leading nowhere: one missing edge each.
  EXPECT_EQ(graph_of({{}, {}, {0, 1}}, {2}), (G{{2, {{0, E::kMissing}, {1, E::kMissing}}}}));
  // A set with no members streams nothing.
  EXPECT_EQ(graph_of({{}}, {}), G{});
}

}  // namespace
}  // namespace vz_lib::default_index
