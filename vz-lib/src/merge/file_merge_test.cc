/*
 * Tests for file merging: whole-text merge and try_merge, the hunk list from merge_hunks,
 * collect_resolved stopping early, resolving diff hunks from a base and its sides, and conflict
 * diff hunks between two merges.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vz_lib/files.h"

namespace vz_lib::files {
namespace {

using S = std::string;
using SV = std::string_view;
using Terms = std::vector<S>;

// kLine and kWord differ only in hunk level; kKeep differs from kLine only in the same-change
// rule.
constexpr MergeOptions kLine{FileMergeHunkLevel::kLine, SameChange::kAccept};
constexpr MergeOptions kWord{FileMergeHunkLevel::kWord, SameChange::kAccept};
constexpr MergeOptions kKeep{FileMergeHunkLevel::kLine, SameChange::kKeep};

Merge<S> merge_of(Terms terms) { return Merge<S>::from_vec(std::move(terms)); }

TEST(FileMergeTest, MergesWholeTextsAndTries) {
  struct Case {
    Terms inputs;
    MergeOptions options;
    Terms merged;                     // merge's terms
    std::optional<S> tried;           // try_merge
  };
  // Rows cover a one-term input, a clean three-way merge, a real conflict, identical sides that
  // resolve under kAccept but stay a conflict under kKeep, whole-file deletion, and a line
  // conflict that the word level resolves to "B\nC\n". The first term labels each failure.
  const std::vector<Case> cases = {
      {{"x\n"}, kLine, {"x\n"}, "x\n"},
      {{""}, kLine, {""}, ""},
      {{"a\nB\nc\n", "a\nb\nc\n", "a\nb\nc\nd\n"}, kLine, {"a\nB\nc\nd\n"}, "a\nB\nc\nd\n"},
      {{"b\n", "a\n", "c\n"}, kLine, {"b\n", "a\n", "c\n"}, std::nullopt},
      {{"b\n", "a\n", "b\n"}, kLine, {"b\n"}, "b\n"},
      {{"b\n", "a\n", "b\n"}, kKeep, {"b\n", "a\n", "b\n"}, std::nullopt},
      // One side deletes the whole file: whole texts are compared.
      {{"", "x\n", "x\n"}, kLine, {""}, ""},
      {{"a\n", "", "b\n"}, kLine, {"a\n", "", "b\n"}, std::nullopt},
      {{"B\nc\n", "b\nc\n", "b\nC\n"}, kLine, {"B\nc\n", "b\nc\n", "b\nC\n"}, std::nullopt},
      {{"B\nc\n", "b\nc\n", "b\nC\n"}, kWord, {"B\nC\n"}, "B\nC\n"},
      // The same word changed differently: the line stays one conflict.
      {{"x1 y\n", "x y\n", "x2 y\n"}, kWord, {"x1 y\n", "x y\n", "x2 y\n"}, std::nullopt},
      // The resolved addition stands in every term.
      {{"L\nm\n", "x\nm\n", "R\nm\nz\n"}, kLine, {"L\nm\nz\n", "x\nm\nz\n", "R\nm\nz\n"}, std::nullopt},
      {{"a\n", "b\n", "b\n", "c\n", "c\n"}, kLine, {"a\n"}, "a\n"},
  };
  // merge and try_merge must agree: try_merge gives text exactly when merge resolves to one term.
  for (const auto& c : cases) {
    const auto inputs = merge_of(c.inputs);
    EXPECT_EQ(merge(inputs, c.options), merge_of(c.merged)) << c.inputs[0];
    EXPECT_EQ(try_merge(inputs, c.options), c.tried) << c.inputs[0];
  }
}

TEST(FileMergeTest, MergeHunks) {
  EXPECT_EQ(merge_hunks(merge_of({"x\n"}), kLine), MergeResult::resolved("x\n"));
  EXPECT_EQ(merge_hunks(merge_of({""}), kLine), MergeResult::resolved(""));
  // A conflict with no resolved text around it is a single hunk, with no empty resolved hunks
  // added.
  EXPECT_EQ(merge_hunks(merge_of({"b\n", "a\n", "c\n"}), kLine), MergeResult::conflict({merge_of({"b\n", "a\n", "c\n"})}));
  EXPECT_EQ(merge_hunks(merge_of({"a\nL\nb\n", "a\nx\nb\n", "a\nR\nb\n"}), kLine),
            MergeResult::conflict({merge_of({"a\n"}), merge_of({"L\n", "x\n", "R\n"}), merge_of({"b\n"})}));
  // Word-level resolution of one line and a conflict left whole in the next.
  EXPECT_EQ(merge_hunks(merge_of({"a b\nm\nx1\n", "a c\nm\nx\n", "d c\nm\nx2\n"}), kWord),
            MergeResult::conflict({merge_of({"d b\nm\n"}), merge_of({"x1\n", "x\n", "x2\n"})}));
}

// The empty stream gives "". In the second stream, the conflicted second hunk stops the walk, so
// the third is never asked for.
TEST(FileMergeTest, CollectResolvedStopsAtTheFirstConflict) {
  EXPECT_EQ(collect_resolved([] { return std::optional<MergeHunk>(); }), S());
  std::vector<MergeHunk> hunks = {MergeHunk::borrowed(Merge<SV>::resolved("a")),
                                  MergeHunk::borrowed(Merge<SV>::from_vec({"b", "c", "d"})),
                                  MergeHunk::owned(Merge<S>::resolved("e"))};
  size_t asked = 0;
  auto next = [&]() -> std::optional<MergeHunk> {
    if (asked == hunks.size()) return std::nullopt;
    return hunks[asked++];
  };
  EXPECT_EQ(collect_resolved(next), std::nullopt);
  EXPECT_EQ(asked, 2u);
}

TEST(FileMergeTest, ResolvesDiffHunksFromRemovesThenAdds) {
  // Diff inputs: the base, then the two sides.
  const std::vector<SV> inputs = {"a\nb\n", "a\nB\n", "a\nb\n"};
  const auto diff = diff::ContentDiff::by_line(inputs);
  // 1 is the number of removes: the base is the first input and the two sides follow it.
  auto hunks = resolve_diff_hunks(diff, 1, SameChange::kAccept);
  EXPECT_EQ(hunks.next(), Merge<SV>::resolved("a\n"));
  EXPECT_EQ(hunks.next(), Merge<SV>::resolved("B\n"));
  EXPECT_EQ(hunks.next(), std::nullopt);
}

TEST(FileMergeTest, ConflictDiffHunks) {
  struct Item {
    diff::DiffHunkKind kind;
    std::vector<SV> lefts;
    std::vector<SV> rights;
  };
  auto collect = [](const Merge<SV>& left, const Merge<SV>& right) {
    std::vector<Item> out;
    auto hunks = conflict_diff_hunks(left, right);
    while (auto h = hunks.next()) out.push_back({h->kind, h->lefts.to_vec(), h->rights.to_vec()});
    return out;
  };
  auto check = [](const std::vector<Item>& got, const std::vector<Item>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, want[i].kind) << i;
      EXPECT_EQ(got[i].lefts, want[i].lefts) << i;
      EXPECT_EQ(got[i].rights, want[i].rights) << i;
    }
  };
  using K = diff::DiffHunkKind;
  // Two resolved texts diff like plain strings: a shared first line, then a differing line.
  check(collect(Merge<SV>::resolved("a\nb\n"), Merge<SV>::resolved("a\nc\n")),
        {{K::kMatching, {"a\n"}, {"a\n"}}, {K::kDifferent, {"b\n"}, {"c\n"}}});
  const auto conflict = Merge<SV>::from_vec({"p\n", "q\n", "p\n"});
  // The same conflict on both sides gives one matching hunk that keeps all three terms.
  check(collect(conflict, conflict), {{K::kMatching, {"p\n", "q\n", "p\n"}, {"p\n", "q\n", "p\n"}}});
  // A three-term side against a one-term side can't be resolved, so every term is kept on the
  // left.
  check(collect(Merge<SV>::from_vec({"p\n", "q\n", "r\n"}), Merge<SV>::resolved("p\n")),
        {{K::kDifferent, {"p\n", "q\n", "r\n"}, {"p\n"}}});

  const std::vector<SV> same = {"x", "x", "x"}, different = {"x", "y", "x"};
  EXPECT_EQ(ConflictDiffHunks::to_merge(same), Merge<SV>::resolved("x"));
  EXPECT_EQ(ConflictDiffHunks::to_merge(different), Merge<SV>::from_vec({"x", "y", "x"}));
}

}  // namespace
}  // namespace vz_lib::files
