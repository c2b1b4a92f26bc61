/*
 * Tests the review-mark helpers and the scroll clamps. It covers hunk scrolling arithmetic,
 * marking and unmarking hunks with the focus moving, toggling a sidebar directory, viewed marks
 * kept per stacked commit in a real git repository, note previews and their order, and horizontal
 * scroll bounds. Each test builds an AppState through state_of and file, calls a free function and
 * checks the fields it changed.
 */
#include "viewer/review_marks.h"

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "vcs/git_backend.h"
#include "viewer/scroll_bounds.h"
#include "viewer/state_for_tests.h"

namespace ombrel_cli {
namespace {

// Each case pairs a start scroll and a hunk row with the scroll expected: row 30 gives 18, while
// rows 3, 4 and 12 all give 0, even when starting from scroll 10.
TEST(ReviewMarks, HunkScrolling) {
  const struct {
    uint16_t scroll;
    std::size_t row;
    uint16_t want;
  } cases[] = {{0, 30, 18}, {10, 3, 0}, {0, 12, 0}, {0, 4, 0}};
  for (const auto& c : cases) EXPECT_EQ(scroll_to_hunk(c.scroll, c.row, 40, 500), c.want) << c.row;
  // The fourth argument bounds the result: row 300 with 100 there yields 100, not a larger scroll.
  EXPECT_EQ(scroll_to_hunk(0, 300, 40, 100), 100);
  // scroll_to_reveal moves down to 23 for row 50 from the top, and moves up from 30 to 25 for row
  // 35.
  EXPECT_EQ(scroll_to_reveal(0, 50, 40, 500), 23);
  EXPECT_EQ(scroll_to_reveal(30, 35, 40, 500), 25);
}

TEST(ReviewMarks, MarkAndUnmarkHunks) {
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 30; ++i) {
    old_text += "l" + std::to_string(i) + "\n";
    new_text += (i % 10 == 5 ? "X" : "l") + std::to_string(i) + "\n";
  }
  AppState s = state_of({file("a.rs", old_text, new_text)});
  s.select_file(0);
  ASSERT_EQ(s.get_hunks().size(), 3u);
  s.current_hunk = 2;
  // Marking the last hunk has no next hunk to advance to, so the focus stays at 2.
  mark_focused_hunk_viewed_and_advance(s, 38, 100);
  EXPECT_EQ(s.current_hunk, 2u);  // the last hunk: the focus stays
  // Unmarking drops the file's entry from viewed_hunks altogether rather than leaving an empty
  // set, and steps the focus back to hunk 1.
  unmark_hunk_viewed_and_retreat(s, 38, 100);
  EXPECT_FALSE(s.viewed_hunks.contains("a.rs"));
  EXPECT_EQ(s.current_hunk, 1u);
  // Starting again with only hunk 0 marked, the unmark from hunk 1 still leaves no entry for a.rs
  // and moves the focus to 0.
  s.viewed_hunks["a.rs"] = {0};
  unmark_hunk_viewed_and_retreat(s, 38, 100);
  EXPECT_FALSE(s.viewed_hunks.contains("a.rs"));
  EXPECT_EQ(s.current_hunk, 0u);
  // At hunk 0 there is nothing to retreat to, so the focus stays at 0.
  unmark_hunk_viewed_and_retreat(s, 38, 100);
  EXPECT_EQ(s.current_hunk, 0u);
}

// "lib" is a prefix of "lib2", so the toggle must match "lib/" to leave file 2 unmarked. A second
// toggle clears both marks again.
TEST(ReviewMarks, DirectoryToggleStopsAtTheSlash) {
  AppState s = state_of({file("lib/a.rs", "a", "b"), file("lib/b.rs", "a", "b"), file("lib2/c.rs", "a", "b")});
  s.sidebar_selected = 0;  // "lib"
  toggle_sidebar_viewed(s, false);
  EXPECT_EQ(s.viewed_files, (std::set<std::size_t>{0, 1}));
  toggle_sidebar_viewed(s, false);
  EXPECT_TRUE(s.viewed_files.empty());
}

// Commit "one" changes both files and "two" changes only a.txt. This gives the two stacked commits
// different file lists to carry marks between.
TEST(ReviewMarks, ViewedMarksFollowEachStackedCommit) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("base");
  repo.write("a.txt", "a1\n");
  repo.write("b.txt", "b1\n");
  const std::string one = repo.commit_all("one");
  repo.write("a.txt", "a2\n");
  const std::string two = repo.commit_all("two");
  auto backend = GitBackend::open(repo.path());
  ASSERT_TRUE(backend) << backend.error().message();
  AppState s = state_of({});
  s.stacked_commits = {{one, one.substr(0, 7), "one", std::nullopt}, {two, two.substr(0, 7), "two", std::nullopt}};
  s.stacked_mode = true;
  // navigate_stacked_commit loads the commit's files through the backend, so the file list follows
  // the commit chosen.
  navigate_stacked_commit(s, 0, DiffOptions{}, **backend);
  ASSERT_EQ(s.files.size(), 2u);
  s.viewed_files = {0, 1};
  s.add_annotation("b.txt", FileTarget{}, "only in one", WallTime{});
  // Commit "two" shows only a.txt, and the marks of "one" do not carry over to it.
  navigate_stacked_commit(s, 1, DiffOptions{}, **backend);
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_TRUE(s.viewed_files.empty());
  EXPECT_EQ(s.annotations.size(), 1u);  // b.txt is not in this commit; its note stays
  s.viewed_files = {0};
  // Returning to "one" restores both of its marks, and going back to "two" restores its own single
  // mark. The marks are therefore stored per commit.
  navigate_stacked_commit(s, 0, DiffOptions{}, **backend);
  EXPECT_EQ(s.viewed_files, (std::set<std::size_t>{0, 1}));
  navigate_stacked_commit(s, 1, DiffOptions{}, **backend);
  EXPECT_EQ(s.viewed_files, std::set<std::size_t>{0});
  // An index past the end leaves stacked_index at 1.
  navigate_stacked_commit(s, 5, DiffOptions{}, **backend);
  EXPECT_EQ(s.stacked_index, 1u);
}

TEST(ReviewMarks, AnnotationPreviewsAndOrder) {
  // The range note is 45 characters and then a second line. The single-line note is exactly 40
  // characters. The file note uses "\r\n".
  const Annotation range{"src/main.rs", std::string(45, 'x') + "\nmore", WallTime{}, LineRangeTarget{Side::Old, 3, 9}, 0};
  const Annotation one{"src/main.rs", std::string(40, 'y'), WallTime{}, LineRangeTarget{Side::New, 7, 7}, 1};
  const Annotation whole{"a.rs", "note\r\nsecond", WallTime{}, FileTarget{}, 2};
  // A preview is "path:Lfirst-last [side] | text | time". The text is cut at its first line break,
  // and past 40 characters it is cut with "...". A 40-character text is kept whole.
  EXPECT_EQ(format_annotation_preview(range), "src/main.rs:L3-9 [old] | " + std::string(40, 'x') + "... | " +
                                                  Annotation::format_time(WallTime{}));
  EXPECT_EQ(format_annotation_preview(one), "src/main.rs:L7 [new] | " + std::string(40, 'y') + " | " +
                                                Annotation::format_time(WallTime{}));
  // A file-wide note shows "[file]" instead of a line range, and "\r\n" ends its first line like
  // "\n" does.
  EXPECT_EQ(format_annotation_preview(whole), "a.rs [file] | note | " + Annotation::format_time(WallTime{}));
  Annotation later = whole;
  later.created_at += std::chrono::nanoseconds(1);
  later.id = 3;
  // The note created 1 ns later is listed last, although it is passed first. The two with equal
  // times come out in id order 0, 1.
  const auto list = annotation_list(std::vector<Annotation>{later, range, one});
  EXPECT_EQ(list.annotations[0].id, 0u);
  EXPECT_EQ(list.annotations[1].id, 1u);
  EXPECT_EQ(list.annotations[2].id, 3u);
}

TEST(ScrollBounds, HorizontalClamps) {
  std::string old_text(40, 'o');
  std::string new_text(30, 'n');
  AppState s = state_of({file("a.rs", old_text + "\n", new_text + "\n")});
  s.select_file(0);
  s.h_scroll = 12;
  // The old line is longer, so the left panel sets the bound of 10 and h_scroll is lowered from
  // 12.
  clamp_h_scroll(s, 100);  // sidebar 25: panels 36 and 37
  EXPECT_EQ(s.h_scroll, 10);
  // With wrapping on, the bound is 0.
  s.wrap_lines = true;
  clamp_h_scroll(s, 100);
  EXPECT_EQ(s.h_scroll, 0);

  // An added file has empty old content and only a right-hand panel. With the sidebar hidden, its
  // 100-character line allows at most 28.
  AppState added = state_of({file("n.rs", "", std::string(100, 'n') + "\n")});
  added.select_file(0);
  added.show_sidebar = false;
  added.h_scroll = 500;
  clamp_h_scroll(added, 80);
  EXPECT_EQ(added.h_scroll, 28);

  AppState tree = state_of({file("x.rs", "x", "y")});
  tree.sidebar_items = {SidebarFile{std::string(20, 'f'), "a/b/c/f", 0, 3, FileStatus::Modified}};
  tree.sidebar_h_scroll = 1000;
  // The widest row is 2*3 + 20 + 4 = 30, so the bound of 11 means sidebar_width(80) - 1 is 19.
  clamp_sidebar_h_scroll(tree, 80);
  EXPECT_EQ(tree.sidebar_h_scroll, 11);
}

}  // namespace
}  // namespace ombrel_cli
