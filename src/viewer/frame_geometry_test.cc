#include "viewer/frame_geometry.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(FrameGeometry, SidebarTakesAQuarterBetween20And35Columns) {
  struct Case {
    uint16_t width;
    uint16_t sidebar;
  };
  for (const Case c : {Case{0, 20}, Case{40, 20}, Case{83, 20}, Case{100, 25}, Case{120, 30}, Case{143, 35},
                       Case{400, 35}}) {
    EXPECT_EQ(sidebar_width(c.width), c.sidebar) << c.width;
    EXPECT_EQ(sidebar_columns(true, c.width), c.sidebar) << c.width;
    EXPECT_EQ(sidebar_columns(false, c.width), 0) << c.width;
  }
}

TEST(FrameGeometry, PanelsShareTheColumnsBesideTheSidebar) {
  auto columns = [](PanelColumns p) { return std::pair<int, int>{p.x, p.width}; };
  // 120 columns, sidebar 30: the old panel from 31, its border at 74; the
  // new one from 75 to its border at 119.
  EXPECT_EQ(columns(old_panel(30, 120)), (std::pair{31, 44}));
  EXPECT_EQ(columns(new_panel(30, 120)), (std::pair{75, 44}));
  EXPECT_EQ(columns(lone_panel(30, 120)), (std::pair{31, 88}));
  // An odd diff area gives the new panel the extra column.
  EXPECT_EQ(columns(old_panel(0, 81)), (std::pair{1, 39}));
  EXPECT_EQ(columns(new_panel(0, 81)), (std::pair{40, 40}));
  EXPECT_EQ(columns(lone_panel(0, 81)), (std::pair{1, 79}));
  // A terminal narrower than the sidebar leaves the panels no width.
  EXPECT_EQ(columns(lone_panel(20, 10)), (std::pair{21, 0}));
  EXPECT_EQ(old_panel(20, 10).width, 0);
  EXPECT_EQ(new_panel(20, 10).width, 0);
  EXPECT_EQ(gutter_width(true), 5);
  EXPECT_EQ(gutter_width(false), 6);
}

TEST(FrameGeometry, RowsOfTheViewportAndTheSidebar) {
  EXPECT_EQ(header_rows(true), kStackedHeaderRows);
  EXPECT_EQ(header_rows(false), 0);
  EXPECT_EQ(diff_viewport(40), 38);
  EXPECT_EQ(diff_viewport(1), 0);
  EXPECT_EQ(sidebar_rows(40), 35);
  EXPECT_EQ(sidebar_rows(4), 0);
  // The last scroll leaves vh - 5 rows of the file on the screen.
  EXPECT_EQ(max_diff_scroll(100, 38), 67u);
  EXPECT_EQ(max_diff_scroll(33, 38), 0u);
  EXPECT_EQ(max_diff_scroll(10, 3), 10u);
}

}  // namespace
}  // namespace ombrel_cli
