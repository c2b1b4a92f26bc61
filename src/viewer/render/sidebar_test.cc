// The file tree drawn into an in-memory buffer.
#include "viewer/render/sidebar.h"

#include <gtest/gtest.h>

#include "command/diff/theme.h"
#include "viewer/files_for_tests.h"
#include "viewer/state.h"

namespace ombrel_cli::render {
namespace {

// The real tree builder runs on three files: src/a.rs, src/deep/b.rs and top.txt, the last one
// marked deleted. This gives the rows src, a.rs, deep, b.rs and top.txt.
class Sidebar : public ::testing::Test {
 protected:
  Sidebar() {
    theme::offer(Theme::defaults(ThemeMode::Dark));
    files_ = {make_file("src/a.rs", "x\n", "y\n"), make_file("src/deep/b.rs", "", "b\n"),
              make_file("top.txt", "t\n", "")};
    files_[2].status = FileStatus::Deleted;
    items_ = build_file_tree(files_);
    visible_ = build_sidebar_visible_indices(items_, collapsed_);
  }
  // The input borrows the fixture's members, so each test changes a member and calls draw again.
  // Every draw uses a fresh buffer and returns each row's symbols as a string.
  std::vector<std::string> draw(uint16_t w, uint16_t h) {
    SidebarInput in;
    in.items = items_;
    in.visible = visible_;
    in.collapsed_dirs = &collapsed_;
    in.viewed_files = &viewed_;
    in.current_file = current_;
    in.selected_row = selected_;
    in.scroll = scroll_;
    in.h_scroll = h_scroll_;
    in.focused = focused_;
    in.file_count = files_.size();
    // Fixed totals, so the title always reads "+3 -2".
    in.total_added = 3;
    in.total_removed = 2;
    buf_ = term::Buffer(term::Rect{0, 0, w, h});
    render_sidebar(buf_, buf_.area(), in);
    std::vector<std::string> out;
    for (uint16_t y = 0; y < h; ++y) {
      std::string line;
      for (uint16_t x = 0; x < w; ++x) line += buf_.at(x, y).symbol;
      out.push_back(line);
    }
    return out;
  }
  const Theme& t() { return theme::get(); }

  std::vector<FileDiff> files_;
  std::vector<SidebarItem> items_;
  std::vector<std::size_t> visible_;
  std::set<std::string> collapsed_;
  std::set<std::size_t> viewed_;
  std::size_t current_ = 0;
  std::size_t selected_ = 0;
  std::size_t scroll_ = 0;
  uint16_t h_scroll_ = 0;
  bool focused_ = true;
  term::Buffer buf_;
};

TEST_F(Sidebar, RowsMarksAndColours) {
  // File 0 (a.rs) stays unviewed, so src shows no check mark while deep does. Row position 3 is
  // b.rs, and file 2 (top.txt) is the current file.
  viewed_ = {1, 2};
  current_ = 2;
  selected_ = 3;
  const std::vector<std::string> want{
      "┌ [1] Files · 3 +3 -2 ──────",
      "│  ▼ src                    ",
      "│    M a.rs                 ",
      "│  ✓ ▼ deep                 ",  // all its files viewed
      "│    ✓ A b.rs               ",  // selected
      "│✓ D top.txt                ",  // current and viewed
      "│                           ",
      "└───────────────────────────",
  };
  EXPECT_EQ(draw(28, 8), want);
  // Column 2 lies in " [1] Files ", column 12 in the muted file count, and column 16 in "+3".
  EXPECT_EQ(buf_.at(2, 0).style.fg, t().border_focused);
  EXPECT_EQ(buf_.at(12, 0).style.fg, t().text_muted);
  EXPECT_EQ(buf_.at(16, 0).style.fg, t().count_added);
  EXPECT_EQ(buf_.at(0, 1).style.fg, t().border_unfocused);
  EXPECT_EQ(buf_.at(5, 2).style.fg, t().status_modified);
  // An unviewed, unselected, non-current file name keeps the default foreground.
  EXPECT_EQ(buf_.at(7, 2).style.fg, term::Color{});
  // On the deep row, columns 3, 5 and 7 are the check mark, arrow and name, all in the viewed
  // colour.
  for (uint16_t x : {3, 5, 7}) EXPECT_EQ(buf_.at(x, 3).style.fg, t().viewed) << x;
  EXPECT_EQ(buf_.at(5, 4).style.bg, t().selected_bg);
  EXPECT_EQ(buf_.at(7, 4).style.fg, t().selected_fg);
  // For the current file the check mark and name take the annotation colour, while the status
  // letter keeps the deleted colour.
  EXPECT_EQ(buf_.at(1, 5).style.fg, t().annotation);
  EXPECT_EQ(buf_.at(3, 5).style.fg, t().status_deleted);
  EXPECT_EQ(buf_.at(5, 5).style.fg, t().annotation);
  // Without the focus the selection sits on the border colour; one
  // unviewed file below a directory removes its mark, also when folded.
  focused_ = false;
  // Folding src/deep hides b.rs, so top.txt moves up to row 4. Selected position 2 is now the deep
  // row.
  viewed_ = {2};
  collapsed_ = {"src/deep"};
  visible_ = build_sidebar_visible_indices(items_, collapsed_);
  selected_ = 2;
  auto got = draw(28, 8);
  EXPECT_EQ(got[3], "│    ▶ deep                 ");
  EXPECT_EQ(got[4], "│✓ D top.txt                ");
  EXPECT_EQ(buf_.at(5, 3).style.bg, t().border_unfocused);
  EXPECT_EQ(buf_.at(2, 0).style.fg, t().border_unfocused);
  // Only b.rs is now viewed. The folded deep row gets its check mark, because the scan covers
  // hidden files too.
  viewed_ = {1};
  got = draw(28, 8);
  EXPECT_EQ(got[3], "│  ✓ ▶ deep                 ");
}

TEST_F(Sidebar, WindowScrollAndSmallAreas) {
  // Height 5 leaves 3 tree rows, so starting at position 3 the first row is b.rs, with no check
  // since nothing is viewed.
  scroll_ = 3;
  auto got = draw(28, 5);
  EXPECT_EQ(got[1], "│      A b.rs               ");
  scroll_ = 10;
  got = draw(28, 5);
  EXPECT_EQ(got[1], "│                           ");
  scroll_ = 0;
  got = draw(28, 2);
  EXPECT_EQ(got[1], "└───────────────────────────");
  // A shift of 4 removes the indent, arrow and space in front of "src", while the title row is
  // unchanged.
  h_scroll_ = 4;
  got = draw(28, 4);
  EXPECT_EQ(got[0], "┌ [1] Files · 3 +3 -2 ──────");
  EXPECT_EQ(got[1], "│src                        ");
  // A directory without files below it: a space for the arrow.
  items_.push_back(SidebarDirectory{"empty", "empty", 0});
  visible_ = {items_.size() - 1};
  h_scroll_ = 0;
  got = draw(28, 4);
  EXPECT_EQ(got[1], "│    empty                  ");
}

}  // namespace
}  // namespace ombrel_cli::render
