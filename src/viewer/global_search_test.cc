#include "viewer/global_search.h"

#include <gtest/gtest.h>

#include "common/white_space.h"
#include "viewer/files_for_tests.h"

namespace ombrel_cli {
namespace {

std::vector<std::string> search_texts(const GlobalSearchState& s) {
  std::vector<std::string> out;
  for (const auto& e : s.entries()) out.emplace_back(e.search_text);
  return out;
}

TEST(GlobalSearch, BuildTakesEachLineOnceAndSkipsBlankOnes) {
  const std::vector<FileDiff> files{
      make_file("img.png", std::string("a\0b", 3), std::string("c\0d", 3), true),
      make_file("a.txt", "same\n   \nold one\nold two\ngone\n", "same\n   \nnew one\nnew two\n"),
      make_file("b.txt", "", "\tadded\n"),
  };
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  EXPECT_EQ(s.snapshots().size(), 3u);
  EXPECT_EQ(search_texts(s), (std::vector<std::string>{
                                 "a.txt:1  same",
                                 "a.txt:3  old one",
                                 "a.txt:3  new one",
                                 "a.txt:4  old two",
                                 "a.txt:4  new two",
                                 "a.txt:5  gone",
                                 "b.txt:1      added",
                             }));
  const GlobalSearchEntry& old_one = s.entries()[1];
  EXPECT_EQ(old_one.file_index, 1u);
  EXPECT_EQ(old_one.row_index, 2u);
  EXPECT_EQ(old_one.side, Side::Old);
  EXPECT_EQ(old_one.kind, SearchLineKind::Modified);
  EXPECT_EQ(s.entries()[0].kind, SearchLineKind::Context);
  EXPECT_EQ(s.entries()[5].kind, SearchLineKind::Removed);
  EXPECT_EQ(s.entries()[6].kind, SearchLineKind::Added);
  EXPECT_EQ(s.entries()[6].file_index, 2u);
  EXPECT_TRUE(s.results.empty());
  EXPECT_EQ(s.rows_for(1).size(), 5u);
}

TEST(GlobalSearch, TypingAndErasingRerunTheSearch) {
  const std::vector<FileDiff> files{make_file("a.txt", "", "alpha\nbeta\ngamma\n")};
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  s.push_char(U'm');
  EXPECT_EQ(s.results.size(), 1u);  // gamma
  s.selected = 0;
  s.pop_char();
  EXPECT_TRUE(s.results.empty());
  s.list_h_scroll = 3;
  s.preview_scroll = 7;
  s.pop_char();  // an empty query still reruns: offsets reset
  EXPECT_EQ(s.preview_scroll, 0);
  EXPECT_EQ(s.list_h_scroll, 3u);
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
  for (int i = 0; i < 700; ++i) text += (i % 7 == 3 ? "xx key\n" : "k_e_y\n");
  const std::vector<FileDiff> files{make_file("f", "", text)};
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  for (char32_t c : std::u32string(U"key")) s.push_char(c);
  ASSERT_EQ(s.results.size(), kGlobalSearchLimit);
  // The 100 contiguous "key" lines come first, in file order.
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(s.results[i].entry_index, 7 * i + 3) << i;
  }
  for (std::size_t i = 1; i < s.results.size(); ++i) {
    const auto& a = s.results[i - 1];
    const auto& b = s.results[i];
    EXPECT_TRUE(a.score > b.score || (a.score == b.score && a.entry_index < b.entry_index)) << i;
  }
  // The weaker lines kept are the first ones of the file.
  EXPECT_EQ(s.results[100].entry_index, 0u);
  EXPECT_EQ(s.results.back().entry_index, 466u);
}

TEST(GlobalSearch, TypingGivesWhatAFreshSearchGives) {
  // Each keystroke may search only what the query before it matched; the
  // results must be those of the whole query run over every entry.
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += (i % 3 == 0 ? "Résumé cafe " : "resume naive ") + std::to_string(i) + (i % 4 ? " ab$\\\n" : " AB!\n");
  }
  const std::vector<FileDiff> files{make_file("src/one.txt", "", text), make_file("lib/two.txt", text, "")};
  const std::u32string typed[] = {U"resume 1",  U"res!x",       U"!ab x",  U"ab\\ n", U"ab$ 1",
                                  U"^src/ re",  U"caFe",        U"eé",     U"'sum 2$",  U"RÉ"};
  for (const std::u32string& keys : typed) {
    GlobalSearchState s = GlobalSearchState::build(files, 4);
    for (char32_t c : keys) {
      s.push_char(c);
      GlobalSearchState fresh = GlobalSearchState::build(files, 4);
      fresh.query = s.query;
      fresh.refilter();
      EXPECT_EQ(s.results, fresh.results) << s.query;
    }
    s.pop_char();
    GlobalSearchState fresh = GlobalSearchState::build(files, 4);
    fresh.query = s.query;
    fresh.refilter();
    EXPECT_EQ(s.results, fresh.results) << s.query;
  }
}

// A review of a dozen files, one of them binary, with enough lines that
// some queries match more than 500 of them.
std::vector<FileDiff> review() {
  std::vector<FileDiff> files;
  for (int f = 0; f < 10; ++f) {
    std::string old_text;
    std::string new_text;
    for (int i = 0; i < 80; ++i) {
      const std::string line = (i % 3 == 0 ? "fn alpha_" : "    let value = key_") + std::to_string(i * f) + "\n";
      old_text += line;
      new_text += i % 9 == 4 ? "    return Résumé(" + std::to_string(i) + ")\n" : line;
    }
    files.push_back(make_file("src/m" + std::to_string(f % 3) + "/f" + std::to_string(f) + ".rs", old_text,
                              f == 6 ? "" : new_text));
    if (f == 4) files.push_back(make_file("img.png", std::string("a\0b", 3), std::string("c\0d", 3), true));
  }
  std::string keys;
  for (int i = 0; i < 300; ++i) keys += i % 7 == 3 ? "xx key cafe\n" : "k_e_y\tnaive\n";
  files.push_back(make_file("lib/keys.txt", "", keys));
  // Hunks of a patch, numbered from where they stand in the file, with
  // tabs, blank lines and CRLF line ends.
  FileDiff hunk = make_file("lib/hunk.c", "\tint a;\r\n\r\nkey old;\r\n  \r\n}\r\n", "\tint a;\r\n\r\nkey new;\r\nadded\r\n}\r\n");
  hunk.old_anchors = {{0, 40}, {3, 90}};
  hunk.new_anchors = {{0, 41}, {3, 91}};
  files.push_back(std::move(hunk));
  // Sides that are not UTF-8: their lines decode alike and still differ.
  FileDiff latin = make_file("lib/latin.txt", "same\ncaf\uFFFD\nend\n", "same\ncaf\uFFFD\nend\n");
  latin.old_bytes = "same\ncaf\xe9\nend\n";
  latin.new_bytes = "same\ncaf\xe8\nend\n";
  files.push_back(std::move(latin));
  return files;
}

// What a search with every line of `files` made at once gives for `query`
// typed key by key.
std::vector<ScoredResult> results_at_once(std::span<const FileDiff> files, std::u32string_view query) {
  GlobalSearchState s = GlobalSearchState::build(files, 4);
  for (char32_t c : query) s.push_char(c);
  return s.results;
}

TEST(GlobalSearch, EntriesAreTheSearchedSidesOfEachFilesRows) {
  // Each entry is one side of a row as the viewer lays the file out, with
  // that side's number and text, in row order; every side searched that
  // is not blank has its entry.
  const std::vector<FileDiff> files = review();
  const GlobalSearchState s = GlobalSearchState::build(files, 4);
  const SearchEntryList entries = s.entries();
  std::size_t k = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].is_binary) continue;
    const std::vector<DiffLine> rows = compute_file_rows(files[i], 4);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const DiffLine& row = rows[r];
      const bool old_searched = row.change_type == ChangeType::Delete || row.change_type == ChangeType::Modified;
      const bool new_searched = row.change_type != ChangeType::Delete;
      for (const auto& [line, side] : {std::pair{row.old_line, Side::Old}, std::pair{row.new_line, Side::New}}) {
        if (!(side == Side::Old ? old_searched : new_searched) || common::is_blank(line->text)) continue;
        ASSERT_LT(k, entries.size());
        const GlobalSearchEntry& e = entries[k++];
        EXPECT_EQ(e.file_index, i);
        EXPECT_EQ(e.row_index, r);
        EXPECT_EQ(e.side, side);
        EXPECT_EQ(e.line_number, line->number);
        EXPECT_EQ(e.text, line->text);
        EXPECT_EQ(e.search_text, files[i].path + ":" + std::to_string(line->number) + "  " + line->text);
      }
    }
  }
  EXPECT_EQ(k, entries.size());
}

TEST(GlobalSearch, LinesMadeInTheBackgroundGiveTheSameResults) {
  // The lines come a file at a time. Half the query is typed before any
  // line is in and the rest once half the files are in; at every step the
  // results are those of the files in so far searched at once, and at the
  // end those of all of them.
  const std::vector<FileDiff> files = review();
  const std::u32string queries[] = {U"key",      U"alpha 1", U"^src/m1 va", U"résumé", U"RÉ",   U"'cafe$",
                                    U"!naive k", U"   ",     U"key e",      U"xq",     U"a\\ 1"};
  for (const std::u32string& query : queries) {
    auto lines = GlobalSearchIndexer::start(files, 4, IndexerOptions{.lines_per_run = 1, .held = true});
    GlobalSearchState s(lines);
    const std::size_t half = query.size() / 2;
    for (char32_t c : query.substr(0, half)) s.push_char(c);
    EXPECT_TRUE(s.entries().empty());
    EXPECT_TRUE(s.results.empty()) << "query typed before any line";
    std::size_t runs = 0;
    bool typed_all = false;
    while (!s.complete()) {
      lines->release(1);
      lines->wait_for_runs(++runs);
      EXPECT_TRUE(s.take_new_lines());
      const std::size_t done = lines->index().files_done();
      if (done >= files.size() / 2 && !typed_all) {
        for (char32_t c : query.substr(half)) s.push_char(c);
        typed_all = true;
      }
      EXPECT_EQ(s.results, results_at_once(std::span(files).first(done), typed_all ? query : query.substr(0, half)))
          << "query " << s.query << " over " << done << " files";
    }
    EXPECT_GT(runs, files.size() / 2);
    EXPECT_FALSE(s.take_new_lines());
    EXPECT_EQ(s.entries().size(), GlobalSearchState::build(files, 4).entries().size());
    EXPECT_EQ(s.results, results_at_once(files, query)) << s.query;
  }
}

TEST(GlobalSearch, NewLinesKeepTheSelectedHit) {
  // Weak hits first; the strong ones come with the second file.
  std::string weak;
  for (int i = 0; i < 10; ++i) weak += "k_e_y " + std::to_string(i) + "\n";
  const std::vector<FileDiff> files{make_file("a.txt", "", weak), make_file("b.txt", "", "key\nkey\nkey\n")};
  for (const bool moved : {false, true}) {
    auto lines = GlobalSearchIndexer::start(files, 4, IndexerOptions{.lines_per_run = 1, .held = true});
    GlobalSearchState s(lines);
    lines->release(1);
    lines->wait_for_runs(1);
    for (char32_t c : std::u32string(U"key")) s.push_char(c);
    ASSERT_EQ(s.results.size(), 10u);
    if (moved) {
      s.move_by_one(true, 5);
      s.move_by_one(true, 5);
    }
    s.preview_scroll = 2;
    lines->release(1);
    lines->wait_until_complete();
    ASSERT_TRUE(s.take_new_lines());
    ASSERT_EQ(s.results.size(), 13u);
    EXPECT_EQ(s.results[0].entry_index, 10u);
    if (moved) {
      // The same line, three places down, in the same place in the list.
      EXPECT_EQ(s.selected, 5u);
      EXPECT_EQ(s.list_scroll, 3u);
      EXPECT_EQ(s.results[s.selected].entry_index, 2u);
      EXPECT_EQ(s.preview_scroll, 2);
    } else {
      // Still the first, now another line: its preview starts afresh.
      EXPECT_EQ(s.selected, 0u);
      EXPECT_EQ(s.list_scroll, 0u);
      EXPECT_EQ(s.preview_scroll, 0);
    }
  }
}

TEST(GlobalSearch, AnIndexerStopsWhenItGoes) {
  const std::vector<FileDiff> files = review();
  {
    // Held after its first run: going must not wait for the rest.
    auto lines = GlobalSearchIndexer::start(files, 4, IndexerOptions{.lines_per_run = 1, .held = true});
    lines->release(1);
    lines->wait_for_runs(1);
    EXPECT_EQ(lines->index().files_done(), 1u);
    EXPECT_FALSE(lines->collect());
  }
  {
    // Going while it makes lines, unheld.
    auto lines = GlobalSearchIndexer::start(files, 4, IndexerOptions{.lines_per_run = 1});
  }
  auto none = GlobalSearchIndexer::start({}, 4);
  EXPECT_TRUE(none->index().complete());
  none->wait_until_complete();
  EXPECT_TRUE(GlobalSearchState(none).entries().empty());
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
