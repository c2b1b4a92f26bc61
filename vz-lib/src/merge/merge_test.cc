/*
 * Exercises Merge, an odd-length list of terms in which even positions are adds and odd positions
 * are removes, as into_removes_adds shows below. The tests cover trivial resolution under both
 * SameChange settings, simplification and writing back through its index mapping, and flattening
 * of nested merges. They also cover building and splitting, mapping and copying, content hashing
 * of ref targets, decoding of the same-change setting, and the aborts on even or empty term lists.
 */
#include "vz_lib/merge.h"

#include <gtest/gtest.h>

#include <string>

#include "util/hex_util.h"
#include "vz_lib/object_id.h"

namespace vz_lib::merge {
namespace {

using backend::CommitId;
using S = std::string;
using Bytes = std::vector<uint8_t>;

// Shorthand for a string merge; from_vec aborts on an even count, so every literal here has an odd
// number of terms.
Merge<S> m(std::initializer_list<S> terms) { return Merge<S>::from_vec(terms); }

TEST(MergeTest, ResolvesTrivially) {
  struct Case {
    std::vector<S> terms;
    std::optional<S> accept;
    std::optional<S> keep;
  };
  // Each case gives the result under kAccept and under kKeep, with nullopt for no trivial
  // resolution. In {"A","B","B","A","C"} remove B cancels add B and remove A cancels add A, which
  // leaves C. In {"X","B","X","B","B"} one add B cancels one remove B, which leaves adds X, X over
  // remove B, and only kAccept settles that as X.
  const Case cases[] = {
      {{"X"}, "X", "X"},
      {{"X", "B", "X"}, "X", std::nullopt},
      {{"X", "X", "Y"}, "Y", "Y"},
      {{"X", "Y", "Y"}, "X", "X"},
      {{"A", "B", "C"}, std::nullopt, std::nullopt},
      {{"X", "B", "X", "B", "B"}, "X", std::nullopt},
      {{"A", "B", "B", "A", "C"}, "C", "C"},
      {{"A", "B", "A", "B", "C"}, std::nullopt, std::nullopt},
      {{"A", "B", "C", "D", "E"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto merge = Merge<S>::from_vec(c.terms);
    const S* accept = merge.resolve_trivial(SameChange::kAccept);
    const S* keep = merge.resolve_trivial(SameChange::kKeep);
    // The pointer becomes an optional so that a null result compares against nullopt; the term
    // count is streamed to tell failing cases apart.
    EXPECT_EQ(accept ? std::optional<S>(*accept) : std::nullopt, c.accept) << c.terms.size();
    EXPECT_EQ(keep ? std::optional<S>(*keep) : std::nullopt, c.keep) << c.terms.size();
  }
}

TEST(MergeTest, AbsentTermsAreTermsToo) {
  using O = std::optional<S>;
  // An absent term is a value like any other, so a resolved absent merge still resolves trivially
  // while reporting that it is not present.
  const auto absent = Merge<O>::resolved(std::nullopt);
  EXPECT_NE(absent.resolve_trivial(SameChange::kKeep), nullptr);
  EXPECT_FALSE(absent.is_present());
  // Both sides deleted "x": kAccept settles on absent, and kKeep leaves it conflicted.
  const auto partly = Merge<O>::from_vec({O(), O("x"), O()});
  EXPECT_TRUE(partly.is_present());
  EXPECT_EQ(*partly.resolve_trivial(SameChange::kAccept), O());
  EXPECT_EQ(partly.resolve_trivial(SameChange::kKeep), nullptr);
}

TEST(MergeTest, PointerTermsCompareTheirValues) {
  // a1 and a2 are distinct objects with equal contents, so pointer terms are compared through the
  // strings they point to; resolution returns the first add's pointer, &a1.
  const S a1 = "a", a2 = "a", b = "b";
  const auto merge = Merge<const S*>::from_vec({&a1, &b, &a2});
  EXPECT_EQ(*merge.resolve_trivial(SameChange::kAccept), &a1);
  EXPECT_EQ(merge.cloned(), m({"a", "b", "a"}));
  EXPECT_EQ(m({"a", "b", "c"}).as_ref().cloned(), m({"a", "b", "c"}));
}

TEST(MergeTest, Simplifies) {
  EXPECT_EQ(m({"A", "A", "B"}).simplify(), m({"B"}));
  EXPECT_EQ(m({"A", "B", "B"}).simplify(), m({"A"}));
  // Remove A at index 3 cancels add A at index 0; the mapping on the next line shows the survivors
  // taken from original indices 4, 1 and 2, so D moves to the front.
  EXPECT_EQ(m({"A", "B", "C", "A", "D"}).simplify(), m({"D", "B", "C"}));
  EXPECT_EQ(m({"A", "B", "C", "A", "D"}).get_simplified_mapping(), (std::vector<size_t>{4, 1, 2}));
  EXPECT_EQ(m({"A", "B", "C"}).simplify(), m({"A", "B", "C"}));
  const auto original = m({"A", "B", "B", "A", "C"});
  EXPECT_EQ(original.simplify(), m({"C"}));
  EXPECT_EQ(original, m({"A", "B", "B", "A", "C"}));
  // Adds A, A, C never equal the removes B, B, so nothing cancels.
  EXPECT_EQ(m({"A", "B", "A", "B", "C"}).simplify(), m({"A", "B", "A", "B", "C"}));
}

TEST(MergeTest, UpdatesFromSimplified) {
  // Each simplified term goes back to the original index it came from, and the cancelled pair
  // stays; with mapping {4, 1, 2} the terms d, b, c land at indices 4, 1 and 2.
  auto updated = m({"A", "A", "B"}).update_from_simplified(m({"Z"}));
  EXPECT_EQ(updated, m({"A", "A", "Z"}));
  auto five = m({"A", "B", "C", "A", "D"}).update_from_simplified(m({"d", "b", "c"}));
  EXPECT_EQ(five, m({"A", "b", "c", "A", "d"}));
}

TEST(MergeTest, FlattensNestedMerges) {
  using MM = Merge<Merge<S>>;
  EXPECT_EQ(flatten_nested(MM::resolved(m({"a", "b", "c"}))), m({"a", "b", "c"}));
  EXPECT_EQ(flatten_nested(MM::from_vec({m({"a0", "a1", "a2"}), m({"r0"}), m({"b0"})})),
            m({"a0", "a1", "a2", "r0", "b0"}));
  // An inner merge in a remove position goes in with its adds and removes swapped: x0 and x2
  // become removes and x1 becomes an add. The five-term case below shows the resulting order.
  EXPECT_EQ(flatten_nested(MM::from_vec({m({"a"}), m({"x0", "x1", "x2"}), m({"b"})})),
            m({"a", "x2", "x1", "x0", "b"}));
  EXPECT_EQ(flatten_nested(MM::from_vec({m({"a"}), m({"x0", "x1", "x2", "x3", "x4"}), m({"b"})})),
            m({"a", "x2", "x1", "x4", "x3", "x0", "b"}));
}

TEST(MergeTest, BuildsAndTakesApart) {
  // from_removes_adds interleaves, starting and ending with an add.
  EXPECT_EQ(Merge<S>::from_removes_adds({"R1"}, {"A1", "A2"}), m({"A1", "R1", "A2"}));
  EXPECT_EQ(Merge<S>::from_removes_adds({}, {"A"}), m({"A"}));
  auto [removes, adds] = m({"A"}).into_removes_adds();
  EXPECT_TRUE(removes.empty());
  EXPECT_EQ(adds, std::vector<S>{"A"});
  auto [r3, a3] = m({"a", "b", "c", "d", "e"}).into_removes_adds();
  EXPECT_EQ(r3, (std::vector<S>{"b", "d"}));
  EXPECT_EQ(a3, (std::vector<S>{"a", "c", "e"}));
  const auto five = m({"a", "b", "c", "d", "e"});
  EXPECT_EQ(std::vector<S>(five.adds().begin(), five.adds().end()), (std::vector<S>{"a", "c", "e"}));
  EXPECT_EQ(std::vector<S>(five.removes().begin(), five.removes().end()), (std::vector<S>{"b", "d"}));
  // num_sides counts the adds: three for five terms.
  EXPECT_EQ(five.num_sides(), 3u);
  EXPECT_EQ(five.first(), "a");
  EXPECT_EQ(five.as_resolved(), nullptr);
  EXPECT_EQ(std::move(m({"x"})).into_resolved(), S("x"));
  EXPECT_FALSE(m({"a", "b", "c"}).into_resolved().has_value());
  // try_from_vec returns nullopt instead of aborting on an even or empty list.
  EXPECT_FALSE(Merge<S>::try_from_vec({"a", "b"}).has_value());
  EXPECT_FALSE(Merge<S>::try_from_vec({}).has_value());

  MergeBuilder<S> builder;
  builder.extend(std::vector<S>{"a", "b", "c"});
  EXPECT_EQ(std::move(builder).build(), m({"a", "b", "c"}));
}

TEST(MergeTest, MapsTerms) {
  EXPECT_EQ(m({"a", "bb", "ccc"}).map([](const S& s) { return s.size(); }),
            (Merge<size_t>::from_vec({1, 2, 3})));
  auto ok = m({"a", "b", "c"}).try_map([](const S& s) -> std::expected<S, int> { return s + s; });
  EXPECT_EQ(ok, m({"aa", "bb", "cc"}));
  int calls = 0;
  // try_map stops at the first error, so "c" is never visited and calls is 2.
  auto failed = m({"a", "b", "c"}).try_map([&](const S& s) -> std::expected<S, int> {
    ++calls;
    if (s == "b") return std::unexpected(7);
    return s;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), 7);
  EXPECT_EQ(calls, 2);
}

TEST(MergeTest, CopiesAndMovesLongAndShortTerms) {
  auto long_merge = m({"a", "b", "c", "d", "e"});
  auto copy = long_merge;
  auto moved = std::move(long_merge);
  EXPECT_EQ(copy, moved);
  auto one = m({"only"});
  auto one_copy = one;
  one = moved;
  EXPECT_EQ(one, copy);
  EXPECT_EQ(one_copy, m({"only"}));
  // Adds true, true over remove false settle on true under kAccept.
  auto bools = Merge<bool>::from_vec({true, false, true});
  EXPECT_EQ(*bools.resolve_trivial(SameChange::kAccept), true);
}

std::string hash_hex(const Merge<std::optional<CommitId>>& merge) {
  return hex_util::encode_hex(content_hash::content_digest(merge));
}
std::string stream_hex(const Bytes& bytes) {
  return hex_util::encode_hex(content_hash::Blake2b512::digest(bytes));
}

TEST(MergeTest, HashesRefTargetsAsTheirTermList) {
  Bytes id(20);
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i + 1);
  Bytes resolved = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
  resolved.insert(resolved.end(), id.begin(), id.end());
  // Checks the length of the expected stream before it is hashed.
  ASSERT_EQ(resolved.size(), 40u);
  using Target = Merge<std::optional<CommitId>>;
  // A resolved target must hash exactly as the byte stream above; a three-term merge holding the
  // same id must hash differently.
  EXPECT_EQ(hash_hex(Target::resolved(CommitId(id))), stream_hex(resolved));
  EXPECT_EQ(hash_hex(Target::resolved(std::nullopt)), stream_hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(hash_hex(Target::from_vec({std::nullopt, CommitId(id), std::nullopt})),
            hash_hex(Target::resolved(CommitId(id))));
}

TEST(MergeTest, ReadsTheSameChangeSetting) {
  using config::ConfigDecode;
  using config::ConfigItem;
  // Decoding is case-sensitive, so "Keep" fails with the text below.
  EXPECT_EQ(ConfigDecode<SameChange>::decode(ConfigItem::string("keep")), SameChange::kKeep);
  EXPECT_EQ(ConfigDecode<SameChange>::decode(ConfigItem::string("accept")), SameChange::kAccept);
  EXPECT_EQ(ConfigDecode<SameChange>::decode(ConfigItem::string("Keep")).error(),
            "unknown variant `Keep`, expected `keep` or `accept`");
}

using MergeDeathTest = ::testing::Test;

TEST(MergeDeathTest, EvenCountsStopTheProcess) {
  EXPECT_DEATH(Merge<S>::from_vec({"a", "b"}), "must have an odd number of terms");
  EXPECT_DEATH(Merge<S>::from_removes_adds({}, {}), "must have at least one add");
  EXPECT_DEATH(Merge<S>::from_removes_adds({"r", "s"}, {"a", "b"}), "must have one more adds than removes");
  MergeBuilder<S> builder;
  builder.push_back("a");
  builder.push_back("b");
  // The count is checked at build, not at push_back.
  EXPECT_DEATH(std::move(builder).build(), "must have an odd number of terms");
}

}  // namespace
}  // namespace vz_lib::merge
