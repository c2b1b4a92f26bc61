/*
 * Derives the viewer's screen geometry from the terminal size: header rows, sidebar width, panel
 * columns, viewport heights and the scroll limit.
 */
#include "viewer/frame_geometry.h"

#include <algorithm>

#include "base/saturating.h"

namespace ombrel_cli {

uint16_t header_rows(bool stacked_mode) { return stacked_mode ? kStackedHeaderRows : 0; }

// A quarter of the width, held to 20..35: width 100 gives 25, width 60 gives 20 and width 200
// gives 35.
uint16_t sidebar_width(uint16_t width) { return std::clamp<uint16_t>(width / 4, 20, 35); }

uint16_t sidebar_columns(bool show_sidebar, uint16_t width) { return show_sidebar ? sidebar_width(width) : 0; }

uint16_t diff_viewport(uint16_t height) { return static_cast<uint16_t>(saturating_sub(height, 2)); }

// At the limit, viewport - 5 content rows stay visible: 100 rows in a viewport of 30 give a limit
// of 75.
std::size_t max_diff_scroll(std::size_t rows, uint16_t viewport) {
  return saturating_sub(rows, saturating_sub(viewport, 5));
}

uint16_t sidebar_rows(uint16_t height) { return static_cast<uint16_t>(saturating_sub(height, 5)); }

PanelColumns lone_panel(uint16_t sidebar, uint16_t width) {
  const auto diff = static_cast<uint16_t>(saturating_sub(width, sidebar));
  return {static_cast<uint16_t>(sidebar + 1), static_cast<uint16_t>(saturating_sub(diff, 2))};
}

// With width 100 and sidebar 25, the old panel starts at column 26 and is 36 wide, while the new
// panel starts at 62 and is 37 wide, so the odd column goes to the new side.
PanelColumns old_panel(uint16_t sidebar, uint16_t width) {
  const auto half = static_cast<uint16_t>(saturating_sub(width, sidebar) / 2);
  return {static_cast<uint16_t>(sidebar + 1), static_cast<uint16_t>(saturating_sub(half, 1))};
}

PanelColumns new_panel(uint16_t sidebar, uint16_t width) {
  const auto diff = static_cast<uint16_t>(saturating_sub(width, sidebar));
  const auto half = static_cast<uint16_t>(diff / 2);
  return {static_cast<uint16_t>(sidebar + half), static_cast<uint16_t>(saturating_sub(diff - half, 1))};
}

uint16_t gutter_width(bool new_beside_old) { return new_beside_old ? 5 : 6; }

}  // namespace ombrel_cli
