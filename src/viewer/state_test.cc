/*
 * Tests for AppState: how screen rows map to diff rows around overlay gaps, where hunks and scroll
 * land when a file is selected, how collapsing directories moves the sidebar highlight, what a
 * reload carries over by path, how annotation ids are given out, and how search focus follows an
 * edited query. The helpers build numbered texts and read the highlighted sidebar path.
 */
#include "viewer/state.h"

#include <gtest/gtest.h>

#include "viewer/frame_layout.h"
#include "viewer/state_for_tests.h"

namespace ombrel_cli {
namespace {

std::string numbered(std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// The selection is dereferenced without a check, so callers need a highlighted row.
const std::string& selected_path(const AppState& s) {
  return std::visit([](const auto& i) -> const std::string& { return i.path; }, *s.selected_sidebar_item());
}

TEST(AppState, OverlayGapsMapScreenRowsToDiffRows) {
  const std::vector<OverlayGap> gaps = {{3, 2}, {10, 1}};
  // The cases show each gap {row, n} adding n screen rows after diff row `row` that map to no diff
  // row: screen 6 is diff 6 - 2 = 4, and screen 14 is diff 14 - 3 = 11.
  const std::pair<std::size_t, std::optional<std::size_t>> cases[] = {
      {0, 0}, {3, 3}, {4, std::nullopt}, {5, std::nullopt}, {6, 4}, {12, 10}, {13, std::nullopt}, {14, 11}};
  for (auto [row, want] : cases) EXPECT_EQ(adjust_for_overlay_gaps(gaps, row), want) << row;
  EXPECT_EQ(adjust_for_overlay_gaps({}, 7), 7u);
}

TEST(AppState, HunksAndTheScrollOfASelectedFile) {
  // Changes at rows 12 and 13, then at row 40.
  std::string old_text = numbered(1, 60);
  std::string new_text = old_text;
  // The replacement has the same length, so the later find calls still see the original offsets.
  new_text.replace(new_text.find("line 13\n"), 8, "LINE 13\n");
  new_text.replace(new_text.find("line 14\n"), 8, "LINE 14\n");
  new_text.replace(new_text.find("line 41\n"), 8, "LINE 41\n");
  AppState s = state_of({file("first.txt", "x\n", "y\n"), file("second.txt", old_text, new_text)});
  EXPECT_TRUE(s.select_file(0));
  EXPECT_EQ(s.scroll, 0);
  EXPECT_TRUE(s.select_file(1));
  // Rows 12 and 13 form one hunk starting at 12.
  EXPECT_EQ(std::vector<std::size_t>(s.get_hunks().begin(), s.get_hunks().end()), (std::vector<std::size_t>{12, 40}));
  // The scroll lands five rows above the first hunk's row 12.
  EXPECT_EQ(s.scroll, 7);
  EXPECT_EQ(s.current_hunk, 0u);
  EXPECT_EQ(s.row_count, (std::pair<std::size_t, std::size_t>{1, 60}));
}

TEST(AppState, CollapsingKeepsTheHighlightOnTheDirectory) {
  AppState s = state_of({file("src/a/x.rs"), file("src/a/y.rs"), file("src/b.rs"), file("top.rs")});
  s.current_file = 0;
  // current_file was set directly, so the sidebar is rebuilt for the highlight to follow it.
  s.rebuild_sidebar_visible();
  EXPECT_EQ(selected_path(s), "src/a/x.rs");
  s.toggle_directory("src/a");
  // The hidden file's highlight moves up to its collapsed directory.
  EXPECT_EQ(selected_path(s), "src/a");
  s.toggle_directory("src/a");
  EXPECT_EQ(selected_path(s), "src/a");
  // Inner then outer: both stay recorded; opening the outer shows the inner
  // row, not its files.
  s.toggle_directory("src/a");
  s.toggle_directory("src");
  EXPECT_EQ(s.collapsed_dirs, (std::set<std::string>{"src", "src/a"}));
  // Only "src" and "top.rs" remain visible.
  EXPECT_EQ(s.sidebar_visible.size(), 2u);
  s.toggle_directory("src");
  EXPECT_EQ(s.sidebar_visible.size(), 4u);  // src, src/a, src/b.rs, top.rs
  // Revealing a file reopens every collapsed directory above it.
  s.reveal_file(1);
  EXPECT_EQ(s.collapsed_dirs, std::set<std::string>{});
  EXPECT_EQ(selected_path(s), "src/a/y.rs");
}

TEST(AppState, ReloadKeepsWhatStillApplies) {
  AppState s = state_of({file("a.rs"), file("dir/b.rs"), file("c.rs")});
  s.select_file(2);
  s.viewed_files = {0, 2};
  s.viewed_hunks = {{"a.rs", {0}}, {"c.rs", {0}}, {"dir/b.rs", {0}}};
  s.collapsed_dirs = {"dir"};
  s.add_annotation("dir/b.rs", FileTarget{}, "gone", WallTime{});
  s.add_annotation("c.rs", FileTarget{}, "kept", WallTime{});
  // c.rs moves to index 0 and keeps its marks. a.rs is named in the set and loses its marks.
  // dir/b.rs is gone, so its marks, its note and the "dir" collapse go too.
  s.reload({file("c.rs"), file("a.rs"), file("new.rs")}, std::set<std::string>{"a.rs"});
  EXPECT_EQ(s.current_file, 0u);  // c.rs, by path
  EXPECT_EQ(s.viewed_files, std::set<std::size_t>{0});
  EXPECT_EQ(s.viewed_hunks.size(), 1u);
  EXPECT_TRUE(s.viewed_hunks.contains("c.rs"));
  EXPECT_TRUE(s.collapsed_dirs.empty());
  ASSERT_EQ(s.annotations.size(), 1u);
  EXPECT_EQ(s.annotations[0].text, "kept");
  // The dropped note's id is not given back.
  EXPECT_EQ(s.next_annotation_id, 2u);
  s.reload({file("z.rs")}, std::nullopt);
  EXPECT_EQ(s.current_file, 0u);
  // With no files, the index stays 0 and no rows are built.
  s.reload({}, std::nullopt);
  EXPECT_EQ(s.current_file, 0u);
  EXPECT_FALSE(s.rows.has_value());
}

TEST(AppState, AnnotationIdsAreNeverReused) {
  AppState s;
  s.add_annotation("a", FileTarget{}, "one", WallTime{});
  s.add_annotation("a", FileTarget{}, "two", WallTime{});
  // Ids start at 0, so id 1 is "two"; "three" then gets id 2.
  s.remove_annotation(1);
  s.add_annotation("a", FileTarget{}, "three", WallTime{});
  EXPECT_EQ(s.annotations[1].id, 2u);
  s.update_annotation(0, "ONE");
  // An id that no note has changes nothing.
  s.update_annotation(9, "nobody");
  EXPECT_EQ(s.annotations[0].text, "ONE");
  EXPECT_EQ(s.annotations.size(), 2u);
}

TEST(AppState, SearchFocusFollowsTheQuery) {
  AppState s = state_of({file("a.txt", "x\n", "alpha\nbeta\nalphabet\n")});
  s.select_file(0);
  s.search.query = "al";
  s.update_search_matches();
  ASSERT_EQ(s.search.matches.size(), 2u);
  // Match 1 is "alphabet" on row 2.
  s.search.current_match = 1;
  s.search.push_char(U'p');
  s.search_dirty = true;
  s.update_search_matches();
  EXPECT_EQ(s.search.current_match, 1u);  // the hit on the same row
  s.fullscreen = Side::Old;
  // The old side "x" has no hit, so the focus is cleared.
  s.search_dirty = true;
  s.update_search_matches();
  EXPECT_TRUE(s.search.matches.empty());
  EXPECT_EQ(s.search.current_match, std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
