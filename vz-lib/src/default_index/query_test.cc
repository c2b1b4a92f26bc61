// The queries of the composite index against brute-force answers on a
// random graph of 10,000 commits held in three segment files and an
// in-memory segment.
#include <gtest/gtest.h>

#include <random>

#include "default_index/change_id_index.h"
#include "default_index/indexes.h"
#include "default_index/segment_writer.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {
namespace {

// build_index splits these positions at 6000, 8500 and 9500, so the last 500 stay in the mutable
// top segment.
constexpr uint32_t kCommits = 10'000;

// Brute-force oracle. Entry i in every vector describes the commit added i-th, and
// PositionsAndEntriesMatchTheGraph checks that i is also its global position in the index.
struct Dag {
  std::vector<CommitId> ids;
  std::vector<ChangeId> change_ids;
  std::vector<std::vector<uint32_t>> parents;
  std::vector<std::vector<uint64_t>> ancestors;  // bit sets, self included

  // Reads bit a of d's set. Because each set includes its own commit, is_ancestor(x, x) is true.
  // Example: a = 130 reads word 2, bit 2.
  bool is_ancestor(uint32_t a, uint32_t d) const { return (ancestors[d][a / 64] >> (a % 64)) & 1; }
};

// Parents are always drawn below i, so each ancestor set can be built in one forward pass by
// OR-ing the parents' sets, which are already complete.
Dag random_dag(std::mt19937& rng) {
  Dag dag;
  // For 10,000 commits this is 157 words, covering 10,048 bits.
  const size_t words = (kCommits + 63) / 64;
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t i = 0; i < kCommits; ++i) {
    std::vector<uint8_t> id(20);
    for (auto& b : id) b = static_cast<uint8_t>(byte(rng));
    // Short shared prefixes make the prefix queries interesting.
    id[0] = static_cast<uint8_t>(i % 7);
    dag.ids.emplace_back(std::move(id));
    std::vector<uint8_t> change(16);
    for (auto& b : change) b = static_cast<uint8_t>(byte(rng));
    // Every tenth commit rewrites an earlier change.
    if (i % 10 == 9) {
      // Reuses the change id of a random earlier commit; i ≥ 9 here, so the range is never empty.
      // The fresh bytes are drawn either way, which keeps the random sequence unchanged.
      dag.change_ids.push_back(dag.change_ids[std::uniform_int_distribution<uint32_t>(0, i - 1)(rng)]);
    } else {
      dag.change_ids.emplace_back(std::move(change));
    }
    std::vector<uint32_t> parents;
    // Commit 0 and roughly one commit in fifty are roots with no parents.
    if (i > 0 && rng() % 50 != 0) {
      // Usually one parent; one time in six, two to five.
      const int n = 1 + (rng() % 6 == 0 ? 1 + rng() % 4 : 0);
      for (int k = 0; k < n; ++k) {
        // Keeping parents within the previous 300 commits makes the graph deep and nearby ancestry
        // likely, which the tests that sample close pairs rely on.
        const uint32_t low = i > 300 ? i - 300 : 0;
        parents.push_back(std::uniform_int_distribution<uint32_t>(low, i - 1)(rng));
      }
    }
    std::vector<uint64_t> anc(words, 0);
    anc[i / 64] |= uint64_t{1} << (i % 64);
    for (uint32_t p : parents) {
      for (size_t w = 0; w < words; ++w) anc[w] |= dag.ancestors[p][w];
    }
    dag.ancestors.push_back(std::move(anc));
    dag.parents.push_back(std::move(parents));
  }
  return dag;
}

// Segment files of 6000, 2500 and 1000 commits (no squashing), then the rest
// in memory.
std::unique_ptr<DefaultMutableIndex> build_index(const Dag& dag) {
  ReadonlySegmentPtr parent;
  uint32_t next = 0;
  // `next` is shared across calls, so each segment receives the commits from where the previous
  // one stopped up to `end`. Parent ids always refer to earlier positions, already in a loaded
  // file or earlier in the same segment.
  const auto fill = [&](MutableCommitIndexSegment& s, uint32_t end) {
    for (; next < end; ++next) {
      std::vector<CommitId> parent_ids;
      for (uint32_t p : dag.parents[next]) parent_ids.push_back(dag.ids[p]);
      s.add_commit_data(dag.ids[next], dag.change_ids[next], parent_ids);
    }
  };
  for (uint32_t end : {6000u, 8500u, 9500u}) {
    // The first pass has no parent and makes a full segment. The id lengths 20 and 16 match the
    // byte vectors made by random_dag.
    auto s = parent ? MutableCommitIndexSegment::incremental(parent) : MutableCommitIndexSegment::full(20, 16);
    fill(s, end);
    std::string bytes = serialize_commit_segment(s);
    std::string name = segment_name_of(bytes);
    // Serializes, names the file from its bytes and reloads it as read-only on top of the previous
    // file. The expected is dereferenced on the assumption that the load succeeds.
    parent = *ReadonlyCommitIndexSegment::load_with_parent_file(MappedBytes(std::move(bytes)), std::move(name),
                                                                 parent, 20, 16);
  }
  auto top = MutableCommitIndexSegment::incremental(parent);
  fill(top, kCommits);
  // An empty changed-path index is enough here, since only the commit queries are tested.
  return std::make_unique<DefaultMutableIndex>(std::move(top), CompositeChangedPathIndex{});
}

// Sorts descending, removes duplicates, and keeps each member that is not an ancestor of another
// member; the output is therefore in descending position order. Example: {3, 5, 5} where 3 is an
// ancestor of 5 gives {5}.
std::vector<uint32_t> oracle_heads(const Dag& dag, std::vector<uint32_t> set) {
  std::sort(set.begin(), set.end(), std::greater<>());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  std::vector<uint32_t> out;
  for (uint32_t c : set) {
    bool below = false;
    for (uint32_t o : set) below = below || (o != c && dag.is_ancestor(c, o));
    if (!below) out.push_back(c);
  }
  return out;
}

// The graph and index are built once per suite and shared. rng_ is static and keeps advancing
// across tests, so the samples each test sees depend on which tests ran before it.
class QueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fixed seed makes the graph reproducible.
    rng_ = std::mt19937(20261214);
    dag_ = new Dag(random_dag(rng_));
    // Ownership moves to the raw static pointer, which TearDownTestSuite deletes.
    index_ = build_index(*dag_).release();
  }
  static void TearDownTestSuite() {
    delete index_;
    delete dag_;
  }

  std::vector<uint32_t> sample(size_t n) {
    std::vector<uint32_t> out;
    // Positions are drawn with replacement, so they may repeat.
    for (size_t i = 0; i < n; ++i) out.push_back(rng_() % kCommits);
    return out;
  }
  std::vector<CommitId> ids(const std::vector<uint32_t>& positions) {
    std::vector<CommitId> out;
    for (uint32_t p : positions) out.push_back(dag_->ids[p]);
    return out;
  }
  CompositeCommitIndex commits() { return index_->composite().commits(); }

  static std::mt19937 rng_;
  static Dag* dag_;
  static DefaultMutableIndex* index_;
};

std::mt19937 QueryTest::rng_;
Dag* QueryTest::dag_ = nullptr;
DefaultMutableIndex* QueryTest::index_ = nullptr;

TEST_F(QueryTest, PositionsAndEntriesMatchTheGraph) {
  const auto c = commits();
  for (uint32_t i : sample(500)) {
    EXPECT_EQ(c.commit_id_to_pos(dag_->ids[i]), GlobalCommitPosition{i});
    const CommitEntry e = c.entry_by_pos(GlobalCommitPosition{i});
    ParentPositions expected;
    for (uint32_t p : dag_->parents[i]) expected.push_back(GlobalCommitPosition{p});
    EXPECT_EQ(e.parent_positions(), expected);
    EXPECT_EQ(e.change_id(), dag_->change_ids[i]);
  }
}

TEST_F(QueryTest, IsAncestorMatches) {
  const auto& index = index_->as_index();
  for (int k = 0; k < 3000; ++k) {
    const uint32_t d = rng_() % kCommits;
    // Half of the pairs are near each other, where ancestry is likely.
    const uint32_t a = k % 2 == 0 ? rng_() % kCommits : (d > 400 ? d - rng_() % 400 : rng_() % (d + 1));
    EXPECT_EQ(*index.is_ancestor(dag_->ids[a], dag_->ids[d]), dag_->is_ancestor(a, d)) << a << " " << d;
  }
}

TEST_F(QueryTest, HeadsAndCommonAncestorsMatch) {
  const auto& index = index_->as_index();
  for (int k = 0; k < 60; ++k) {
    const uint32_t around = rng_() % kCommits;
    std::vector<uint32_t> set;
    // Twelve positions from the 500 ending at `around`; repeats are possible, and oracle_heads
    // removes them.
    for (int i = 0; i < 12; ++i) set.push_back(around > 500 ? around - rng_() % 500 : rng_() % (around + 1));
    auto heads = *index.heads(ids(set));
    EXPECT_EQ(heads, ids(oracle_heads(*dag_, set)));

    const auto set1 = std::vector<uint32_t>(set.begin(), set.begin() + 3);
    const auto set2 = std::vector<uint32_t>(set.begin() + 3, set.begin() + 6);
    std::vector<uint32_t> common;
    // Every commit that is an ancestor of some member of set1 and also of some member of set2; the
    // expected answer is the heads of that set.
    for (uint32_t p = 0; p < kCommits; ++p) {
      const auto reaches = [&](const std::vector<uint32_t>& s) {
        return std::any_of(s.begin(), s.end(), [&](uint32_t x) { return dag_->is_ancestor(p, x); });
      };
      if (reaches(set1) && reaches(set2)) common.push_back(p);
    }
    EXPECT_EQ(*index.common_ancestors(ids(set1), ids(set2)), ids(oracle_heads(*dag_, common)));
  }
  // An empty side has no common ancestors.
  EXPECT_TRUE(index.common_ancestors(ids({5}), {})->empty());
}

TEST_F(QueryTest, HeadsOfRangeMatch) {
  const auto c = commits();
  for (int k = 0; k < 30; ++k) {
    // h lies in 1000..9999, so the root h-100 to h-299 is at least 701 and cannot wrap.
    const uint32_t h = 1000 + rng_() % (kCommits - 1000);
    const std::vector<uint32_t> heads = {h, h - 1 - static_cast<uint32_t>(rng_() % 50)};
    const std::vector<uint32_t> roots = {h - 100 - static_cast<uint32_t>(rng_() % 200)};
    std::vector<GlobalCommitPosition> hp;
    std::vector<GlobalCommitPosition> rp;
    for (uint32_t x : heads) hp.push_back(GlobalCommitPosition{x});
    for (uint32_t x : roots) rp.push_back(GlobalCommitPosition{x});
    // Filter: even positions only, following every parent.
    std::function<std::expected<bool, int>(GlobalCommitPosition)> even = [](GlobalCommitPosition p) {
      return std::expected<bool, int>(p.value % 2 == 0);
    };
    auto found = c.heads_from_range_and_filter<int>(rp, hp, 0, UINT32_MAX, even);
    std::vector<uint32_t> range;
    for (uint32_t p = 0; p < kCommits; ++p) {
      // Ancestors of either head, excluding the root and its ancestors, and keeping even positions
      // only. Heads are then taken over full ancestry, so an even commit below an odd one still
      // counts.
      const bool from_heads = dag_->is_ancestor(p, heads[0]) || dag_->is_ancestor(p, heads[1]);
      if (from_heads && !dag_->is_ancestor(p, roots[0]) && p % 2 == 0) range.push_back(p);
    }
    std::vector<GlobalCommitPosition> expected;
    for (uint32_t x : oracle_heads(*dag_, range)) expected.push_back(GlobalCommitPosition{x});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, expected);
  }
  std::function<std::expected<bool, int>(GlobalCommitPosition)> failing = [](GlobalCommitPosition) {
    return std::expected<bool, int>(std::unexpect, 7);
  };
  // With a head present, the filter's error 7 comes back as the result's error.
  EXPECT_EQ(c.heads_from_range_and_filter<int>({}, {GlobalCommitPosition{100}}, 0, 1, failing).error(), 7);
  // With no heads the result is an empty success, so the failing filter's error does not surface.
  EXPECT_TRUE(c.heads_from_range_and_filter<int>({}, {}, 0, 1, failing)->empty());
}

TEST_F(QueryTest, AllHeadsAndPrefixesMatch) {
  const auto& index = index_->as_index();
  // A commit no other commit names as a parent is a head; the expected list is in ascending
  // position order.
  std::vector<bool> has_child(kCommits, false);
  for (const auto& ps : dag_->parents) {
    for (uint32_t p : ps) has_child[p] = true;
  }
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < kCommits; ++i) {
    if (!has_child[i]) expected.push_back(i);
  }
  EXPECT_EQ(*index.all_heads_for_gc(), ids(expected));

  for (uint32_t i : sample(200)) {
    size_t longest = 0;
    for (uint32_t j = 0; j < kCommits; ++j) {
      if (j == i) continue;
      const auto& a = dag_->ids[i].as_bytes();
      const auto& b = dag_->ids[j].as_bytes();
      size_t common = 0;
      // Counts equal leading hex digits, high nibble first, up to all 40 digits of a 20-byte id.
      while (common < 40 && ((a[common / 2] >> (common % 2 == 0 ? 4 : 0)) & 15) ==
                                ((b[common / 2] >> (common % 2 == 0 ? 4 : 0)) & 15)) {
        ++common;
      }
      // The shortest unique prefix is one digit longer than the longest prefix shared with any
      // other id. Example: a closest match sharing 3 digits gives 4.
      longest = std::max(longest, common + 1);
    }
    EXPECT_EQ(*index.shortest_unique_commit_id_prefix_len(dag_->ids[i]), longest);
    const std::string hex = dag_->ids[i].hex();
    EXPECT_EQ(*index.resolve_commit_id_prefix(*HexPrefix::try_from_hex(hex.substr(0, longest))),
              PrefixResolution<CommitId>::single_match(dag_->ids[i]));
    // One digit shorter is still shared by the closest other id, so it must be ambiguous.
    EXPECT_EQ(index.resolve_commit_id_prefix(*HexPrefix::try_from_hex(hex.substr(0, longest - 1)))->kind(),
              PrefixResolution<CommitId>::Kind::kAmbiguousMatch);
  }
}

TEST_F(QueryTest, ChangeIdIndexMarksVisibility) {
  const std::vector<uint32_t> heads = {kCommits - 1, 7000, 3000};
  auto change_index = index_->change_id_index(ids(heads));
  for (uint32_t i : sample(300)) {
    // The full change id as a prefix must match exactly one change.
    auto found = *change_index->resolve_prefix(HexPrefix::from_id(dag_->change_ids[i]));
    ASSERT_EQ(found.kind(), decltype(found)::Kind::kSingleMatch);
    std::vector<std::pair<CommitId, index::ResolvedChangeState>> expected;
    // Expected targets run from the highest position down, each visible when it is an ancestor of
    // any of the three heads.
    for (uint32_t p = kCommits; p-- > 0;) {
      if (dag_->change_ids[p] != dag_->change_ids[i]) continue;
      const bool visible = std::any_of(heads.begin(), heads.end(), [&](uint32_t h) { return dag_->is_ancestor(p, h); });
      expected.emplace_back(dag_->ids[p], visible ? index::ResolvedChangeState::kVisible
                                                  : index::ResolvedChangeState::kHidden);
    }
    EXPECT_EQ(found.value().targets, expected);
  }
  // The empty prefix matches every change id.
  EXPECT_EQ(change_index->resolve_prefix(*HexPrefix::try_from_hex(""))->kind(),
            PrefixResolution<index::ResolvedChangeTargets>::Kind::kAmbiguousMatch);
}

TEST(PositionsBitSetTest, WordLayoutAndGrowth) {
  // 200 positions round up to 4 words. Words are stored in reverse: position p goes to word 3 -
  // p/64, bit p % 64. So 199 and 255 land in word 0 and 0 in word 3.
  auto bits = PositionsBitSet::with_max_pos_count(200);
  EXPECT_EQ(bits.bitset_len(), 4u);
  EXPECT_EQ(bits.to_bitset_pos(GlobalCommitPosition{199}), 0u);
  EXPECT_EQ(bits.to_bitset_pos(GlobalCommitPosition{255}), 0u);
  EXPECT_EQ(bits.to_bitset_pos(GlobalCommitPosition{0}), 3u);
  EXPECT_FALSE(bits.get(GlobalCommitPosition{199}));
  EXPECT_EQ(bits.allocated_words(), 0u);
  // test_and_set returns the previous bit: false the first time, true the second.
  EXPECT_FALSE(bits.test_and_set(GlobalCommitPosition{199}));
  EXPECT_TRUE(bits.test_and_set(GlobalCommitPosition{199}));
  EXPECT_EQ(bits.word(0), uint64_t{1} << 7);
  // No words exist until the first set, after which all four are present here.
  EXPECT_EQ(bits.allocated_words(), 4u);
  // A position past the last word fails the length assertion.
  EXPECT_DEATH(bits.get(GlobalCommitPosition{256}), "bitset_rev_pos < self.bitset_len");

  auto large = PositionsBitSet::with_max_pos_count(100'000);
  large.set(GlobalCommitPosition{99'999});
  // With 1,563 words in total, setting the highest position allocates 512 words; setting position
  // 0, in the last word, then needs the full length.
  EXPECT_EQ(large.allocated_words(), 512u);
  large.set(GlobalCommitPosition{0});
  EXPECT_EQ(large.allocated_words(), large.bitset_len());
}

}  // namespace
}  // namespace vz_lib::default_index
