/*
 * Tests GlobalSearchState: which lines and sides become entries and in what order, reruns on
 * typing and erasing, keeping the 500 best with ties in entry order, that narrowing keystrokes
 * give what a fresh full search gives, and the clamping of paging and list scrolling, the last two
 * through tables of cases.
 */
#include "command/diff/global_search.h"

#include <gtest/gtest.h>

#include "command/diff/files_for_tests.h"

namespace ombrel_cli {
namespace {

// Copies the views into strings so the comparison gets plain values.
std::vector<std::string> search_texts(const GlobalSearchState& s) {
  std::vector<std::string> out;
  for (const auto& e : s.entries) out.emplace_back(e.search_text);
  return out;
}

TEST(GlobalSearch, BuildTakesEachLineOnceAndSkipsBlankOnes) {
  // The first file gives no entries yet still counts among the three snapshots checked below.
  const std::vector<FileDiff> files{
      make_file("img.png", std::string("a\0b", 3), std::string("c\0d", 3), true),
      make_file("a.txt", "same\n   \nold one\nold two\ngone\n", "same\n   \nnew one\nnew two\n"),
      make_file("b.txt", "", "\tadded\n"),
  };
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  EXPECT_EQ(s.snapshots.size(), 3u);
  // The "   " line is skipped; the tab of "\tadded" shows as four spaces after the two-space
  // separator, from tab width 4.
  EXPECT_EQ(search_texts(s), (std::vector<std::string>{
                                 "a.txt:1  same",
                                 "a.txt:3  old one",
                                 "a.txt:3  new one",
                                 "a.txt:4  old two",
                                 "a.txt:4  new two",
                                 "a.txt:5  gone",
                                 "b.txt:1      added",
                             }));
  const GlobalSearchEntry& old_one = s.entries[1];
  EXPECT_EQ(old_one.file_index, 1u);
  // Row 2, not 1: the blank row still counts as a row although it gave no entry.
  EXPECT_EQ(old_one.row_index, 2u);
  EXPECT_EQ(old_one.side, Side::Old);
  EXPECT_EQ(old_one.kind, SearchLineKind::Modified);
  EXPECT_EQ(s.entries[0].kind, SearchLineKind::Context);
  EXPECT_EQ(s.entries[5].kind, SearchLineKind::Removed);
  EXPECT_EQ(s.entries[6].kind, SearchLineKind::Added);
  EXPECT_EQ(s.entries[6].file_index, 2u);
  EXPECT_TRUE(s.results.empty());
  // a.txt has five rows: same, blank, two changed pairs, and the removed "gone".
  EXPECT_EQ(s.rows_for(1).size(), 5u);
}

TEST(GlobalSearch, TypingAndErasingRerunTheSearch) {
  const std::vector<FileDiff> files{make_file("a.txt", "", "alpha\nbeta\ngamma\n")};
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  s.push_char(U'm');
  // Only "gamma" contains an m.
  EXPECT_EQ(s.results.size(), 1u);  // gamma
  s.selected = 0;
  s.pop_char();
  EXPECT_TRUE(s.results.empty());
  s.list_h_scroll = 3;
  s.preview_scroll = 7;
  // pop_char on an empty query removes nothing but still reruns, which resets preview_scroll and
  // leaves list_h_scroll alone.
  s.pop_char();  // an empty query still reruns: offsets reset
  EXPECT_EQ(s.preview_scroll, 0);
  EXPECT_EQ(s.list_h_scroll, 3u);
  // A two-byte UTF-8 character, to check that pop_char removes both bytes.
  s.push_char(U'é');
  EXPECT_EQ(s.query, "é");
  s.pop_char();
  EXPECT_EQ(s.query, "");
  // Spaces only: every entry, in entry order, score 0.
  s.push_char(U' ');
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(s.results[2].entry_index, 2u);
  EXPECT_EQ(s.results[2].score, 0u);
}

TEST(GlobalSearch, TheBestFiveHundredInOrder) {
  std::string text;
  // 700 lines, 100 of them (i % 7 == 3) an exact "key" word, the rest a spread-out k_e_y that
  // still matches but scores lower.
  for (int i = 0; i < 700; ++i) text += (i % 7 == 3 ? "xx key\n" : "k_e_y\n");
  const std::vector<FileDiff> files{make_file("f", "", text)};
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  for (char32_t c : std::u32string(U"key")) s.push_char(c);
  ASSERT_EQ(s.results.size(), kGlobalSearchLimit);
  // The 100 contiguous "key" lines come first, in file order.
  for (std::size_t i = 0; i < 100; ++i) {
    // Indices 3, 10, 17 … 696.
    EXPECT_EQ(s.results[i].entry_index, 7 * i + 3) << i;
  }
  for (std::size_t i = 1; i < s.results.size(); ++i) {
    const auto& a = s.results[i - 1];
    const auto& b = s.results[i];
    EXPECT_TRUE(a.score > b.score || (a.score == b.score && a.entry_index < b.entry_index)) << i;
  }
  // The weaker lines kept are the first ones of the file.
  EXPECT_EQ(s.results[100].entry_index, 0u);
  // The 400 weaker places go to the first 400 spread-out lines: indices 0..466 hold 467 lines, of
  // which 67 are exact, leaving 400.
  EXPECT_EQ(s.results.back().entry_index, 466u);
}

TEST(GlobalSearch, TypingGivesWhatAFreshSearchGives) {
  // Each keystroke may search only what the query before it matched; the
  // results must be those of the whole query run over every entry.
  std::string text;
  for (int i = 0; i < 60; ++i) {
    // Lines mixing accents, case, "$", "\\" and "!", so that queries using those characters are
    // exercised.
    text += (i % 3 == 0 ? "Résumé cafe " : "resume naive ") + std::to_string(i) + (i % 4 ? " ab$\\\n" : " AB!\n");
  }
  // The same text as the new side of one file and the old side of another, so both paths and both
  // sides are searched.
  const std::vector<FileDiff> files{make_file("src/one.txt", "", text), make_file("lib/two.txt", text, "")};
  const std::u32string typed[] = {U"resume 1",  U"res!x",       U"!ab x",  U"ab\\ n", U"ab$ 1",
                                  U"^src/ re",  U"caFe",        U"eé",     U"'sum 2$",  U"RÉ"};
  for (const std::u32string& keys : typed) {
    GlobalSearchState s = GlobalSearchState::build(files, 4);
    for (char32_t c : keys) {
      s.push_char(c);
      // A fresh state has no previous matches, so its query scans every entry.
      GlobalSearchState fresh = GlobalSearchState::build(files, 4);
      fresh.query = s.query;
      fresh.refilter();
      EXPECT_EQ(s.results, fresh.results) << s.query;
    }
    // Erasing makes the query wider, so the rerun cannot reuse the narrower match set.
    s.pop_char();
    GlobalSearchState fresh = GlobalSearchState::build(files, 4);
    fresh.query = s.query;
    fresh.refilter();
    EXPECT_EQ(s.results, fresh.results) << s.query;
  }
}

TEST(GlobalSearch, PagingAndScrolling) {
  struct Case {
    std::size_t results;
    std::size_t selected;
    std::size_t list_scroll;
    bool down;
    std::size_t step;
    std::size_t want_selected;
    std::size_t want_scroll;
  };
  const Case cases[] = {
      {0, 0, 0, true, 10, 0, 0},     // nothing to move to
      {3, 0, 0, true, 10, 2, 0},     // stops at the last
      {50, 0, 0, true, 10, 10, 1},   // window of 10 follows
      {50, 45, 40, true, 10, 49, 40},
      {50, 12, 10, false, 10, 2, 2},
      {50, 3, 3, false, 10, 0, 0},
  };
  for (const Case& c : cases) {
    GlobalSearchState s;
    s.results.resize(c.results);
    s.selected = c.selected;
    s.list_scroll = c.list_scroll;
    s.preview_scroll = 4;
    if (c.down) {
      s.page_down(c.step);
    } else {
      s.page_up(c.step);
    }
    EXPECT_EQ(s.selected, c.want_selected) << c.results << " " << c.selected;
    EXPECT_EQ(s.list_scroll, c.want_scroll) << c.results << " " << c.selected;
    // The preview offset is reset only when the selection actually moved.
    EXPECT_EQ(s.preview_scroll, c.want_selected == c.selected ? 4 : 0);
  }

  struct Scroll {
    std::size_t results;
    std::size_t from;
    int32_t delta;
    std::size_t rows;
    std::size_t want;
  };
  const Scroll scrolls[] = {
      {100, 0, -3, 20, 0}, {100, 0, 3, 20, 3}, {100, 79, 3, 20, 80}, {10, 0, 3, 20, 0}, {10, 0, 3, 0, 3},
  };
  for (const Scroll& c : scrolls) {
    GlobalSearchState s;
    s.results.resize(c.results);
    s.list_scroll = c.from;
    s.selected = 5;
    s.scroll_list_y(c.delta, c.rows);
    EXPECT_EQ(s.list_scroll, c.want) << c.results << " " << c.from << " " << c.delta;
    EXPECT_EQ(s.selected, 5u);
  }
}

}  // namespace
}  // namespace ombrel_cli
