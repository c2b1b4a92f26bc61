/*
 * Checks the bytes materialize_merge_result_to_bytes writes in each marker style, starting from
 * one worked example. It also checks how the diff is placed, how regions are numbered, how marker
 * length and line ending are chosen, the missing-newline rule, default and given labels, and how
 * the style setting is read from configuration. Expected texts are built with lines, which ends
 * every line, the last included, with the given line end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_settings.h"
#include "vz_lib/conflict_markers.h"

namespace vz_lib::conflicts {
namespace {

using conflict_labels::ConflictLabels;
using S = std::string;

Merge<S> m(std::vector<S> terms) { return Merge<S>::from_vec(std::move(terms)); }

ConflictMarkerOptions style(ConflictMarkerStyle s, std::optional<size_t> len = std::nullopt) {
  // No merge options beyond style and length.
  return {s, len, {}};
}

std::string lines(std::initializer_list<std::string_view> ls, std::string_view eol = "\n") {
  std::string out;
  for (auto l : ls) {
    out += l;
    out += eol;
  }
  return out;
}

// Sides 'a\nB\n' and 'x\n' of the base 'a\nb\n'.
const Merge<S> kExample = Merge<S>::from_vec({"a\nB\n", "a\nb\n", "x\n"});

TEST(MaterializeTest, WorkedExampleInEveryStyle) {
  const ConflictLabels none;
  // In C++ source "\\\\\\\\\\\\\\" is seven backslashes, the marker line for the diff's target.
  // Side 1's diff costs 4 bytes and side 2's costs 6, so side 1 gets the diff and side 2 is a
  // snapshot.
  EXPECT_EQ(materialize_merge_result_to_bytes(kExample, none, style(ConflictMarkerStyle::kDiff)),
            lines({"<<<<<<< conflict 1 of 1", "%%%%%%% diff from: base", "\\\\\\\\\\\\\\        to: side #1", " a",
                   "-b", "+B", "+++++++ side #2", "x", ">>>>>>> conflict 1 of 1 ends"}));
  EXPECT_EQ(materialize_merge_result_to_bytes(kExample, none, style(ConflictMarkerStyle::kGit)),
            lines({"<<<<<<< side #1", "a", "B", "||||||| base", "a", "b", "=======", "x", ">>>>>>> side #2"}));
  EXPECT_EQ(materialize_merge_result_to_bytes(kExample, none, style(ConflictMarkerStyle::kSnapshot)),
            lines({"<<<<<<< conflict 1 of 1", "+++++++ side #1", "a", "B", "------- base", "a", "b",
                   "+++++++ side #2", "x", ">>>>>>> conflict 1 of 1 ends"}));
  // Diff-experimental always writes side 1 as a snapshot first, then diffs the base to side 2.
  EXPECT_EQ(materialize_merge_result_to_bytes(kExample, none, style(ConflictMarkerStyle::kDiffExperimental)),
            lines({"<<<<<<< conflict 1 of 1", "+++++++ side #1", "a", "B", "%%%%%%% diff from: base",
                   "\\\\\\\\\\\\\\        to: side #2", "-a", "-b", "+x", ">>>>>>> conflict 1 of 1 ends"}));
}

TEST(MaterializeTest, DiffGoesToTheSideWithTheSmallerChange) {
  // Side 2 differs from the base by fewer bytes: side 1 is the snapshot.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"x\n", "a\nb\n", "a\nB\n"}), {}, style(ConflictMarkerStyle::kDiff)),
            lines({"<<<<<<< conflict 1 of 1", "+++++++ side #1", "x", "%%%%%%% diff from: base",
                   "\\\\\\\\\\\\\\        to: side #2", " a", "-b", "+B", ">>>>>>> conflict 1 of 1 ends"}));
  // Equal sizes: the diff goes to side 1.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"b\n", "a\n", "c\n"}), {}, style(ConflictMarkerStyle::kDiff)),
            lines({"<<<<<<< conflict 1 of 1", "%%%%%%% diff from: base", "\\\\\\\\\\\\\\        to: side #1", "-a",
                   "+b", "+++++++ side #2", "c", ">>>>>>> conflict 1 of 1 ends"}));
}

TEST(MaterializeTest, ResolvedMergesComeBackUnchanged) {
  const S text = "<<<<<<< x\r\n=======\n";
  // The base equals side 2, so the merge resolves to side 1 and its marker-like text and CR LF
  // come back untouched.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({text, "", ""}), {}, style(ConflictMarkerStyle::kGit)), text);
}

TEST(MaterializeTest, NumbersRegionsAndKeepsTheTextAround) {
  const auto terms = m({"a\nL1\nb\nL2\nc\n", "a\nx\nb\ny\nc\n", "a\nR1\nb\nR2\nc\n"});
  // Matching lines a, b and c stay outside the regions, and each header counts the regions of the
  // whole file.
  EXPECT_EQ(materialize_merge_result_to_bytes(terms, {}, style(ConflictMarkerStyle::kSnapshot)),
            lines({"a", "<<<<<<< conflict 1 of 2", "+++++++ side #1", "L1", "------- base", "x", "+++++++ side #2",
                   "R1", ">>>>>>> conflict 1 of 2 ends", "b", "<<<<<<< conflict 2 of 2", "+++++++ side #1", "L2",
                   "------- base", "y", "+++++++ side #2", "R2", ">>>>>>> conflict 2 of 2 ends", "c"}));
}

TEST(MaterializeTest, ChoosesTheMarkerLength) {
  struct Case {
    S term;
    size_t len;
  };
  const std::vector<Case> cases = {
      {"plain\n", 7},         {"a\n<<<<<<< x\n", 11}, {"a\n=======", 11},   {"|||\n", 7},
      {"<<<<<<<<x\n", 7},     {"<<<<<<<\v\n", 7},    {S(20, '-') + "\n", 24}, {"%%%%%\t\n", 9},
  };
  for (const auto& c : cases) {
    // Each term is side 1 of a merge with an empty base and "z\n". Expected: a 7-run gives 11;
    // "=======" without a final LF still counts; "|||" gives the minimum 7; a run followed by "x"
    // or vertical tab is not a marker; 20 dashes give 24; 5 percent signs before a tab give 9.
    EXPECT_EQ(choose_materialized_conflict_marker_len(m({c.term, "", "z\n"})), c.len) << c.term;
  }
  // A chosen length is used for every marker line; an explicit one, also
  // below 7, as it is.
  const auto terms = m({"<<<<<<< x\n", "", "y\n"});
  // The side's own "<<<<<<< x" line stays text, because the markers of length 11 are longer.
  EXPECT_EQ(materialize_merge_result_to_bytes(terms, {}, style(ConflictMarkerStyle::kGit)),
            lines({"<<<<<<<<<<< side #1", "<<<<<<< x", "||||||||||| base", "===========", "y",
                   ">>>>>>>>>>> side #2"}));
  EXPECT_EQ(materialize_merge_result_to_bytes(terms, {}, style(ConflictMarkerStyle::kGit, 3)),
            lines({"<<< side #1", "<<<<<<< x", "||| base", "===", "y", ">>> side #2"}));
}

TEST(MaterializeTest, ChoosesTheLineEnding) {
  struct Case {
    std::vector<S> terms;
    std::string_view eol;
  };
  const std::vector<Case> cases = {
      {{"a\r\nb\n", "c\r\n", "d\r\n"}, "\r\n"},
      {{"a\r\n", "c\n", "d\r\n"}, "\n"},
      {{"a\r\n", "no line", "\n"}, "\n"},  // a term starting with LF has a bare LF
      {{"a\r\n", "no line", "d\r\n"}, "\r\n"},
  };
  for (const auto& c : cases) {
    const S text = materialize_merge_result_to_bytes(m(c.terms), {}, style(ConflictMarkerStyle::kSnapshot));
    EXPECT_TRUE(text.starts_with(S("<<<<<<< conflict 1 of 1") + S(c.eol))) << text;
  }
  // No term with a line feed at all.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"b", "", "c"}), {}, style(ConflictMarkerStyle::kGit)),
            "<<<<<<< side #1 (no terminating newline)\nb\n||||||| base\n\n=======\nc\n"
            ">>>>>>> side #2 (no terminating newline)");
}

TEST(MaterializeTest, MissingNewlineRule) {
  // Side 2 already ends in LF but still receives one more, giving the blank line before the
  // closing marker.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"b", "", "c\n"}), {}, style(ConflictMarkerStyle::kGit)),
            "<<<<<<< side #1 (no terminating newline)\nb\n||||||| base\n\n=======\nc\n\n>>>>>>> side #2");
  // Without the rule an empty term writes its marker line alone, and a diff
  // from an empty base has only "+" lines.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"b\n", "", "c\nd\n"}), {}, style(ConflictMarkerStyle::kDiff)),
            lines({"<<<<<<< conflict 1 of 1", "%%%%%%% diff from: base", "\\\\\\\\\\\\\\        to: side #1", "+b",
                   "+++++++ side #2", "c", "d", ">>>>>>> conflict 1 of 1 ends"}));
}

TEST(MaterializeTest, ThreeSidedRegionsInTheGitStyleUseTheSnapshotLayout) {
  // Five terms, two bases, so the git style falls back to the snapshot layout with numbered bases.
  EXPECT_EQ(materialize_merge_result_to_bytes(m({"a\n", "b\n", "c\n", "d\n", "e\n"}), {},
                                              style(ConflictMarkerStyle::kGit)),
            lines({"<<<<<<< conflict 1 of 1", "+++++++ side #1", "a", "------- base #1", "b", "+++++++ side #2",
                   "c", "------- base #2", "d", "+++++++ side #3", "e", ">>>>>>> conflict 1 of 1 ends"}));
}

TEST(MaterializeTest, Labels) {
  const auto labels = *ConflictLabels::from_vec({"left", "", "right"});
  // The empty label of the base falls back to "base".
  EXPECT_EQ(materialize_merge_result_to_bytes(kExample, labels, style(ConflictMarkerStyle::kGit)),
            lines({"<<<<<<< left", "a", "B", "||||||| base", "a", "b", "=======", "x", ">>>>>>> right"}));
  // With two bases the base at position 3 is "base #2"; the given "B1" replaces the first base's
  // default.
  const auto sides = build_hunk_sides(m({"a", "b", "c", "d", "e"}), *ConflictLabels::from_vec({"", "B1", "", "", ""}));
  EXPECT_EQ(sides, Merge<HunkTerm>::from_vec({{"a", "side #1"}, {"b", "B1"}, {"c", "side #2"}, {"d", "base #2"},
                                              {"e", "side #3"}}));
}

TEST(MaterializeTest, ReadsTheStyleSetting) {
  const auto settings = testing::settings_with("ui.conflict-marker-style = 'snapshot'");
  EXPECT_EQ(settings.get<ConflictMarkerStyle>("ui.conflict-marker-style"), ConflictMarkerStyle::kSnapshot);
  // An empty configuration yields the diff style.
  EXPECT_EQ(testing::settings_with("").get<ConflictMarkerStyle>("ui.conflict-marker-style"),
            ConflictMarkerStyle::kDiff);
  const auto bad = testing::settings_with("ui.conflict-marker-style = 'Git'").get<ConflictMarkerStyle>(
      "ui.conflict-marker-style");
  ASSERT_FALSE(bad);
  // Words are matched exactly, so "Git" is refused; the message lists the words in enum order.
  EXPECT_EQ(bad.error().source()->message(),
            "unknown variant `Git`, expected one of `diff`, `diff-experimental`, `snapshot`, `git`");
}

}  // namespace
}  // namespace vz_lib::conflicts
