/*
 * Tests the search and selection helpers: case-insensitive overlapping matches, wrap-around
 * stepping, refocusing, UTF-8 editing of the query, extraction of selected text, and PanelLayout's
 * column hit-testing. The row helper builds a DiffLine whose change type follows which sides it
 * has.
 */
#include "viewer/search.h"

#include <gtest/gtest.h>

#include "viewer/coordinates.h"

namespace ombrel_cli {
namespace {

DiffLine row(std::optional<std::string> old_text, std::optional<std::string> new_text, std::size_t n = 1) {
  DiffLine r;
  if (old_text) r.old_line = NumberedLine{n, *old_text};
  if (new_text) r.new_line = NumberedLine{n, *new_text};
  // Both sides present means Modified, only old means Delete, and only new means Insert.
  r.change_type = old_text && new_text ? ChangeType::Modified : old_text ? ChangeType::Delete : ChangeType::Insert;
  return r;
}

TEST(Search, CaseInsensitiveOverlappingMatchesOldSideFirst) {
  // "foo FOO" holds two hits on the old side and "Foo" one on the new side. "aaa" has no new cell,
  // so only its old side can match.
  const std::vector<DiffLine> rows = {row("foo FOO", "Foo"), row("aaa", std::nullopt)};
  EXPECT_EQ(find_search_matches("Foo", rows, std::nullopt),
            (std::vector<SearchMatch>{{0, 0, 3, Side::Old}, {0, 4, 7, Side::Old}, {0, 0, 3, Side::New}}));
  // Hits may overlap: "a" hits "aaa" three times and "aa" hits it twice, at 0 and 1.
  EXPECT_EQ(find_search_matches("a", rows, std::nullopt),
            (std::vector<SearchMatch>{{1, 0, 1, Side::Old}, {1, 1, 2, Side::Old}, {1, 2, 3, Side::Old}}));
  EXPECT_EQ(find_search_matches("aa", rows, std::nullopt).size(), 2u);
  EXPECT_EQ(find_search_matches("foo", rows, Side::New), (std::vector<SearchMatch>{{0, 0, 3, Side::New}}));
  EXPECT_TRUE(find_search_matches("", rows, std::nullopt).empty());
}

TEST(Search, SteppingWrapsBothWays) {
  SearchState s;
  EXPECT_EQ(s.find_prev(), std::nullopt);
  EXPECT_EQ(s.find_next(), std::nullopt);
  s.matches = {{1, 0, 1, Side::Old}, {4, 0, 1, Side::Old}, {9, 0, 1, Side::New}};
  // Without a focus, find_next goes to index 1, the second match at row 4.
  EXPECT_EQ(s.find_next(), 4u);  // no focus: the second match
  s.current_match = 0;
  // Stepping back from 0 wraps to index 2, at row 9. Stepping on from 2 wraps to 0, at row 1.
  EXPECT_EQ(s.find_prev(), 9u);
  EXPECT_EQ(s.current_match, 2u);
  EXPECT_EQ(s.find_next(), 1u);
  // The focus is now 0, so the hit on row 9 is not flagged current.
  EXPECT_EQ(s.get_matches_for_line(9, Side::New), (std::vector<SearchState::LineMatch>{{0, 1, false}}));
  EXPECT_TRUE(s.get_matches_for_line(9, Side::Old).empty());
}

TEST(Search, RefocusAfterTheQueryGrew) {
  const std::vector<SearchMatch> now = {{2, 0, 3, Side::Old}, {5, 1, 4, Side::New}};
  EXPECT_EQ(refocus_match(now, {5, 1, 4, Side::New}), 1u);
  // No match is identical to the focused one, so the first match at row 3 or later is chosen:
  // index 1, at row 5. Past every row, the focus wraps to 0.
  EXPECT_EQ(refocus_match(now, {3, 1, 3, Side::Old}), 1u);
  EXPECT_EQ(refocus_match(now, {7, 0, 2, Side::Old}), 0u);
  EXPECT_EQ(refocus_match({}, {7, 0, 2, Side::Old}), std::nullopt);
  SearchState s;
  // "é" is two bytes, and pop_char removes both.
  s.query = "é";
  s.pop_char();
  EXPECT_EQ(s.query, "");
  s.push_char(U'ü');
  EXPECT_EQ(s.query, "ü");
}

TEST(Selection, ExtractedText) {
  const std::vector<DiffLine> rows = {row("zero", "zero"), row("one", std::nullopt), row(std::nullopt, "two"),
                                      row("three", "three"), row("four", "four"), row("five", "five")};
  const struct {
    Selection sel;
    std::optional<std::string> want;
  } cases[] = {
      {{5, 0, 2, 0, Side::New, SelectionMode::Lines}, "two\nthree\nfour\nfive"},
      {{0, 0, 2, 9, Side::New, SelectionMode::Lines}, "zero\ntwo"},
      {{3, 2, 3, 2, Side::New, SelectionMode::Chars}, std::nullopt},
      {{3, 1, 3, 4, Side::Old, SelectionMode::Chars}, "hre"},
      {{4, 2, 3, 3, Side::Old, SelectionMode::Chars}, "ee\nfo"},
      {{3, 0, 3, 99, Side::Old, SelectionMode::Chars}, "three"},
      {{3, 0, 4, 0, std::nullopt, SelectionMode::Chars}, std::nullopt},
      {{3, 0, 4, 0, Side::Old, SelectionMode::None}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_selected_text(c.sel, rows), c.want);
}

TEST(PanelLayout, PanelAtColumn) {
  const PanelLayout both{21, 48, 70, 49, std::nullopt};
  // For this layout, columns 21 to 68 belong to the old panel and 70 to the new one. Columns 69
  // and 119 belong to neither.
  EXPECT_EQ(both.panel_at_x(21), Side::Old);
  EXPECT_EQ(both.panel_at_x(68), Side::Old);
  EXPECT_EQ(both.panel_at_x(69), std::nullopt);
  EXPECT_EQ(both.panel_at_x(70), Side::New);
  EXPECT_EQ(both.panel_at_x(119), std::nullopt);
  const PanelLayout old_alone{21, 98, 21, 0, Side::Old};
  EXPECT_EQ(old_alone.panel_at_x(50), Side::Old);
  const PanelLayout new_alone{21, 0, 21, 98, Side::New};
  EXPECT_EQ(new_alone.panel_at_x(21), Side::New);
  EXPECT_EQ(new_alone.panel_at_x(5), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
