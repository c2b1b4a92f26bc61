// Whole frames drawn into an in-memory buffer of 120x40.
#include "viewer/render/diff_view.h"

#include <gtest/gtest.h>

#include "command/diff/theme.h"
#include "viewer/files_for_tests.h"
#include "viewer/frame_geometry.h"

namespace ombrel_cli::render {
namespace {



constexpr term::Rect kScreen{0, 0, 120, 40};

// The symbols of cells [x, x + n) of row y.
std::string cells(const term::Buffer& buf, uint16_t y, uint16_t x, uint16_t n) {
  std::string out;
  for (uint16_t i = x; i < x + n && i < buf.area().width; ++i) out += buf.at(i, y).symbol;
  return out;
}
std::string row_text(const term::Buffer& buf, uint16_t y) { return cells(buf, y, 0, buf.area().width); }

class DiffView : public ::testing::Test {
 protected:
  DiffView() { theme::offer(Theme::defaults(ThemeMode::Dark)); }

  void load(std::vector<FileDiff> files) {
    s_.files = std::move(files);
    s_.sidebar_items = build_file_tree(s_.files);
    s_.rebuild_sidebar_visible();
    s_.select_file(0);
  }

  FrameLayout draw(AnnotationEditor* editor = nullptr) {
    buf_ = term::Buffer(kScreen);
    s_.update_search_matches();
    DiffViewInput in;
    in.rows = s_.current_rows();
    in.hunks = s_.get_hunks();
    in.highlighters = &s_.get_highlighters();
    in.scopes = &s_.get_scope_indexes();
    in.viewed_hunks = &none_;
    in.editor = editor;
    in.review_label = "main..feature";
    return render_diff(buf_, kScreen, s_, in);
  }

  AppState s_;
  term::Buffer buf_;
  std::set<std::size_t> none_;
};

std::string rust_file(int lines, bool changed) {
  std::string out = "fn outer() {\n";
  for (int i = 2; i < lines; ++i) out += (changed && i == 30 ? "    let y = 2;\n" : "    let x = " + std::to_string(i) + ";\n");
  return out + "}\n";
}

// The drawing puts the sidebar, the panels and the footer where the frame
// geometry that the mouse and scrolling aim by says they are.
TEST_F(DiffView, FrameFollowsTheFrameGeometry) {
  load({make_file("a.rs", "a\nb\n", "a\nc\n")});
  draw();
  const uint16_t sidebar = sidebar_width(kScreen.width);
  const PanelColumns old_side = old_panel(sidebar, kScreen.width);
  const PanelColumns new_side = new_panel(sidebar, kScreen.width);
  const uint16_t last_body_row = kScreen.height - kFooterRows - 1;
  EXPECT_EQ(buf_.at(sidebar, 0).symbol, "┬");
  EXPECT_EQ(buf_.at(sidebar, last_body_row).symbol, "┴");
  EXPECT_EQ(buf_.at(old_side.x - 1, 1).symbol, "│");
  EXPECT_EQ(buf_.at(old_side.x + old_side.width - 1, 0).symbol, "┐");
  EXPECT_EQ(buf_.at(new_side.x + new_side.width, 0).symbol, "┐");
  EXPECT_EQ(buf_.at(new_side.x + new_side.width, last_body_row).symbol, "┘");
  EXPECT_NE(row_text(buf_, kScreen.height - kFooterRows).find("a.rs"), std::string::npos);
}

TEST_F(DiffView, SideBySideWithScopeLinesAndANoteBox) {
  load({make_file("src/lib.rs", rust_file(50, false), rust_file(50, true))});
  s_.add_annotation("src/lib.rs", LineRangeTarget{Side::New, 30, 30}, "Why?", WallTime{});
  const FrameLayout r = draw();
  // Sidebar of 30 columns joined to the panels; old panel 31..74 (border
  // at 30 and 74), new panel to 119.
  EXPECT_EQ(cells(buf_, 0, 0, 40), "┌ [1] Files · 1 +0 -0 ────────┬ [2] Old ");
  EXPECT_EQ(buf_.at(30, 38).symbol, "┴");
  EXPECT_EQ(buf_.at(74, 0).symbol, "┐");
  // Scroll 24 (hunk at row 29 less 5): one scope line, "fn outer() {".
  EXPECT_EQ(s_.scroll, 24);
  EXPECT_EQ(r.context_rows, 1u);
  EXPECT_EQ(cells(buf_, 1, 31, 20), "   1 ~ fn outer() { ");
  EXPECT_EQ(cells(buf_, 2, 31, 20), "   25     let x = 25");
  // Row 29 is the changed one: focus marker in both panels.
  EXPECT_EQ(cells(buf_, 7, 31, 22), "▎  30     let x = 30; ");
  EXPECT_EQ(cells(buf_, 7, 75, 20), "▎  30     let y = 2;");
  // The note's box below it in the new panel, its marker on the divider.
  EXPECT_EQ(r.overlay_gaps, (std::vector<OverlayGap>{{5, 3}}));
  ASSERT_EQ(r.annotation_hit_areas.size(), 1u);
  EXPECT_EQ(r.annotation_hit_areas[0].area, (term::Rect{76, 8, 43, 3}));
  EXPECT_EQ(cells(buf_, 8, 74, 4), "▎  ┌");
  EXPECT_EQ(cells(buf_, 9, 76, 8), " │ Why? ");
  EXPECT_EQ(cells(buf_, 11, 31, 20), "   31     let x = 31");
  // The footer on the last row.
  EXPECT_NE(row_text(buf_, 39).find("src/lib.rs"), std::string::npos);
}

TEST_F(DiffView, SinglePanelViewsAndTheBinaryView) {
  load({make_file("new.txt", "", "one\ntwo\n")});
  s_.show_sidebar = false;
  draw();
  EXPECT_EQ(cells(buf_, 0, 0, 16), "┌ [2] New File ─");
  EXPECT_EQ(cells(buf_, 1, 0, 12), "│    1 one  ");
  EXPECT_EQ(buf_.at(119, 1).symbol, "│");

  load({make_file("img.png", std::string("a\0b", 3), std::string("c\0d", 3), true)});
  s_.show_sidebar = false;
  const FrameLayout r = draw();
  EXPECT_EQ(cells(buf_, 0, 0, 12), "┌ img.png ──");
  EXPECT_NE(row_text(buf_, 19).find("Binary file - not displayed"), std::string::npos);
  EXPECT_TRUE(r.overlay_gaps.empty());
  EXPECT_EQ(r.context_rows, 0u);
}

TEST_F(DiffView, InsertRowsGetFillerAndTheStackedHeader) {
  load({make_file("a.txt", "same\n", "same\nadded\n")});
  s_.stacked_mode = true;
  s_.backend_name = "git";
  s_.stacked_commits = {{"1111111aaaa", "1111111", "first", std::nullopt},
                        {"2222222bbbb", "2222222", "second", std::nullopt}};
  draw();
  const std::string header = row_text(buf_, 0);
  EXPECT_EQ(cells(buf_, 0, 0, 11), " ‹  ctrl+h ");
  EXPECT_NE(header.find(" git   1/2   1111111   first"), std::string::npos);
  EXPECT_NE(header.find(" ctrl+l  › "), std::string::npos);
  // Row 1 (added) on screen row 3: the old side is filler.
  EXPECT_EQ(cells(buf_, 3, 31, 6), "▎╱╱╱╱╱");  // the focused hunk's marker, then filler
  EXPECT_EQ(cells(buf_, 3, 75, 15), "▎   2 added    ");
}

TEST_F(DiffView, FileLevelNoteAndEditorBoxes) {
  load({make_file("a.txt", "x\n", "y\n")});
  s_.show_sidebar = false;
  s_.add_annotation("a.txt", FileTarget{}, "ok", WallTime{});
  AnnotationEditor editor("a.txt", FileTarget{});
  const FrameLayout r = draw(&editor);
  EXPECT_EQ(r.context_rows, 3u + 6u);
  EXPECT_TRUE(r.overlay_gaps.empty());
  ASSERT_TRUE(r.editor_area);
  EXPECT_EQ(*r.editor_area, (term::Rect{1, 4, 118, 6}));
  EXPECT_EQ(cells(buf_, 1, 1, 4), " ┌──");
  EXPECT_EQ(cells(buf_, 2, 1, 7), " │ ok  ");
  EXPECT_NE(row_text(buf_, 9).find("Enter save . Esc cancel "), std::string::npos);
  EXPECT_EQ(cells(buf_, 10, 0, 12), "│▎   1 x    ");
}

TEST_F(DiffView, TheLayoutNamesTheRowsItWasDrawnFrom) {
  // The loop hands the mouse a layout only while the rows it was drawn
  // from are cached: scrolling keeps them, another file or a reload drops
  // them.
  load({make_file("a.txt", "x\n", "y\n"), make_file("b.txt", "p\n", "q\n")});
  const FrameLayout first = draw();
  EXPECT_EQ(first.cache_generation, s_.cache_generation);
  s_.scroll = 1;
  EXPECT_EQ(draw().cache_generation, first.cache_generation);
  s_.select_file(1);
  EXPECT_NE(s_.cache_generation, first.cache_generation);
  const FrameLayout second = draw();
  EXPECT_EQ(second.cache_generation, s_.cache_generation);
  s_.reload(s_.files, std::nullopt);
  EXPECT_NE(s_.cache_generation, second.cache_generation);
}

}  // namespace
}  // namespace ombrel_cli::render
