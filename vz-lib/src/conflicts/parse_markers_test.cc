/*
 * Checks parse_conflict against a table of inputs and through round trips. The table covers both
 * layouts, marker lengths, characters after a marker run, unmatched and repeated markers, rejected
 * bodies, side counts and line endings at the end of the input. Each case is named in the failure
 * output. The round-trip test builds random merges, writes each conflicted one in every marker
 * style with materialize_merge_result_to_bytes, and expects parsing to give back the hunks that
 * files::merge_hunks found.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vz_lib/conflict_markers.h"
#include "vz_lib/files.h"

namespace vz_lib::conflicts {
namespace {

using S = std::string;
using Hunks = std::vector<Merge<S>>;

// Takes the terms in the order side, base, side, which is the order the expected values use.
Merge<S> merge_of(std::vector<S> terms) { return Merge<S>::from_vec(std::move(terms)); }
// Builds a resolved hunk holding just this text.
Merge<S> r(S text) { return Merge<S>::resolved(std::move(text)); }

TEST(ParseConflictTest, Cases) {
  struct Case {
    std::string name;
    S input;
    size_t side_count;
    size_t marker_len;
    std::optional<Hunks> expected;
  };
  // A two-sided git region with seven-character markers and labels, reused by several cases.
  const S git = "<<<<<<< left\nL\n||||||| base\nB\n=======\nR\n>>>>>>> right\n";
  // A marker run followed by spaces, a tab or a form feed still counts as a marker, while a letter
  // right after the run makes the line text.
  const std::vector<Case> cases = {
      {"empty", "", 2, 7, std::nullopt},
      {"no accepted region", "a\n>>>>>>> x\n<<<<<<<\n", 2, 7, std::nullopt},
      {"git layout", "a\n" + git + "b\n", 2, 7, Hunks{r("a\n"), merge_of({"L\n", "B\n", "R\n"}), r("b\n")}},
      {"longer markers", "<<<<<<<<<<\nL\n|||||||||\nB\n========\nR\n>>>>>>>>>>>>\n", 2, 7,
       Hunks{merge_of({"L\n", "B\n", "R\n"})}},
      {"shorter markers are text", git, 2, 11, std::nullopt},
      {"a letter after the run", "<<<<<<<x\nL\n|||||||\nB\n=======\nR\n>>>>>>>\n", 2, 7, std::nullopt},
      {"white space after the run",
       "<<<<<<<\r\nL\r\n|||||||\tb\r\nB\r\n=======\f\nR\r\n>>>>>>> \n", 2, 7,
       Hunks{merge_of({"L\r\n", "B\r\n", "R\r\n"})}},
      {"a later start restarts", "<<<<<<< 1\nx\n" + git, 2, 7,
       Hunks{r("<<<<<<< 1\nx\n"), merge_of({"L\n", "B\n", "R\n"})}},
      {"end without start and text after an unmatched start", ">>>>>>> x\n" + git + "<<<<<<< y\nz\n", 2, 7,
       Hunks{r(">>>>>>> x\n"), merge_of({"L\n", "B\n", "R\n"}), r("<<<<<<< y\nz\n")}},
      {"diff then side",
       "<<<<<<< c\n%%%%%%% diff\n\\\\\\\\\\\\\\ to\n a\n-b\n+B\n\n\r\n+++++++ s\nx\n>>>>>>> e\n", 2, 7,
       Hunks{merge_of({"a\nB\n\n\r\n", "a\nb\n\n\r\n", "x\n"})}},
      {"side then diff without a to line",
       "<<<<<<< c\n+++++++ s\nx\n%%%%%%% diff\n a\n-b\n+B\n>>>>>>> e\n", 2, 7,
       Hunks{merge_of({"x\n", "a\nb\n", "a\nB\n"})}},
      {"repeated to lines", "<<<<<<< c\n%%%%%%%\n\\\\\\\\\\\\\\\n\\\\\\\\\\\\\\\n-b\n+++++++\nx\n>>>>>>>\n", 2, 7,
       Hunks{merge_of({"", "b\n", "x\n"})}},
      {"snapshots", "<<<<<<<\n+++++++\na\n-------\nb\n+++++++\nc\n-------\nd\n+++++++\ne\n>>>>>>>\n", 3, 7,
       Hunks{merge_of({"a\n", "b\n", "c\n", "d\n", "e\n"})}},
      {"bad diff line", "<<<<<<<\n%%%%%%%\n*b\n+++++++\nx\n>>>>>>>\n", 2, 7, std::nullopt},
      {"one side too many", "<<<<<<<\n%%%%%%%\n-b\n+++++++\nx\n+++++++\ny\n>>>>>>>\n", 2, 7, std::nullopt},
      {"a to line first", "<<<<<<<\n\\\\\\\\\\\\\\\n+++++++\nx\n>>>>>>>\n", 2, 7, std::nullopt},
      {"divider before base", "<<<<<<<\nL\n=======\nB\n|||||||\nR\n>>>>>>>\n", 2, 7, std::nullopt},
      {"second base", "<<<<<<<\nL\n|||||||\nB\n|||||||\n=======\nR\n>>>>>>>\n", 2, 7, std::nullopt},
      {"no base", "<<<<<<<\nL\n=======\nR\n>>>>>>>\n", 2, 7, std::nullopt},
      {"end line without LF", "<<<<<<<\nL\n|||||||\n\n=======\nR\n\n>>>>>>>", 2, 7, Hunks{merge_of({"L", "", "R\n"})}},
      {"CR LF region without final LF", "<<<<<<<\r\nL\r\n|||||||\r\n\r\n=======\r\nR\r\r\n>>>>>>>", 2, 7,
       Hunks{merge_of({"L", "", "R\r"})}},
      {"LF region keeps a final CR", "<<<<<<<\nL\r\n|||||||\n\n=======\nR\n>>>>>>>", 2, 7,
       Hunks{merge_of({"L\r", "", "R"})}},
      {"three sides parsed as two", "<<<<<<<\n+++++++\na\n-------\nb\n+++++++\nc\n-------\nd\n+++++++\ne\n>>>>>>>\n",
       2, 7, std::nullopt},
      // An invalid body is never taken for one side.
      {"invalid body with one side expected", "a\n<<<<<<<\nx\n>>>>>>>\n", 1, 7, std::nullopt},
      {"one side", "<<<<<<<\n+++++++\nx\n>>>>>>>\n", 1, 7, Hunks{r("x\n")}},
      {"adjacent regions", git + git, 2, 7, Hunks{merge_of({"L\n", "B\n", "R\n"}), merge_of({"L\n", "B\n", "R\n"})}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_conflict(c.input, c.side_count, c.marker_len), c.expected) << c.name;
}

TEST(ParseConflictTest, RejectedRegionsStayText) {
  // bad has no base marker, so it is rejected and merged with the following x line into one
  // resolved hunk ahead of the good region.
  const S bad = "<<<<<<<\nL\n=======\nR\n>>>>>>>\n";
  const S good = "<<<<<<<\nL\n|||||||\nB\n=======\nR\n>>>>>>>\n";
  EXPECT_EQ(parse_conflict(bad + "x\n" + good, 2, 7), (Hunks{r(bad + "x\n"), merge_of({"L\n", "B\n", "R\n"})}));
}

// Random terms with the awkward parts: CR LF endings, missing final newlines
// and lines that look like markers.
S random_term(std::mt19937& rng, bool crlf) {
  // Several words look like parts of marker lines or diff lines, so terms can contain text that
  // resembles the written markers.
  static const std::vector<S> words = {"a", "b", "c", "<<<<<<< x", "=======", "%%%", "+", "-", " ", "", "\\\\\\"};
  const S eol = crlf ? "\r\n" : "\n";
  S out;
  // Zero to four full lines, each ended with the chosen line ending.
  const int n = static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) out += words[rng() % words.size()] + eol;
  // In one draw out of four the term ends in a word without a newline, which adds nothing when the
  // empty word is drawn. In another it ends in a lone CR, and otherwise it ends on a full line.
  switch (rng() % 4) {
    case 0:
      out += words[rng() % words.size()];  // no final newline
      break;
    case 1:
      out += "z\r";
      break;
    default:
      break;
  }
  return out;
}

TEST(ParseConflictTest, GivesBackWhatWasWrittenInEveryStyle) {
  // A fixed seed keeps the random cases the same on every run.
  std::mt19937 rng(99);
  const ConflictMarkerStyle styles[] = {ConflictMarkerStyle::kDiff, ConflictMarkerStyle::kDiffExperimental,
                                        ConflictMarkerStyle::kSnapshot, ConflictMarkerStyle::kGit};
  int conflicts = 0;
  for (int round = 0; round < 400; ++round) {
    // Three terms make a two-sided merge and five terms a three-sided one.
    const size_t num_terms = round % 2 == 0 ? 3 : 5;
    const bool crlf = rng() % 2 == 0;
    const S common = random_term(rng, crlf);
    std::vector<S> terms;
    for (size_t i = 0; i < num_terms; ++i) {
      // A shared first part, so that regions have resolved text around them.
      S term = "head" + S(crlf ? "\r\n" : "\n");
      // Half the terms also share common, so some sides agree on more than the head line.
      if (rng() % 2 == 0) term += common;
      term += random_term(rng, crlf);
      terms.push_back(term);
    }
    const auto merge = Merge<S>::from_vec(terms);
    const auto merged = files::merge_hunks(merge, {});
    // Merges that resolve have no markers to parse and are not counted.
    if (merged.is_resolved()) continue;
    ++conflicts;
    // The parser is given the marker length chosen for this merge.
    const size_t len = choose_materialized_conflict_marker_len(merge);
    for (const auto style : styles) {
      const S text = materialize_merge_result_to_bytes(merge, {}, {style, std::nullopt, {}});
      // The side count comes from the merge, so a written region with any other count would be
      // rejected and show up as a failure below.
      const auto parsed = parse_conflict(text, merge.num_sides(), len);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(*parsed, merged.hunks()) << static_cast<int>(style) << "\n" << text;
    }
  }
  // Guards against the random terms merging cleanly too often, which would leave the round trip
  // barely exercised.
  EXPECT_GT(conflicts, 100);
}

}  // namespace
}  // namespace vz_lib::conflicts
