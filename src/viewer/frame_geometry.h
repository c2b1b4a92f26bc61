// The frame of the review viewer in terminal cells, for a terminal of H rows
// and W columns: the stacked-commit header on the top row (stacked mode
// only), the footer on the last, and between them the body: the sidebar on
// the left when shown, the diff panels beside it. Drawing lays the frame out
// by these figures, and keys, the mouse and scrolling aim by the same ones,
// so that a change to the frame reaches both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel_cli {

// The rows of the stacked-commit header (in stacked mode) and of the footer.
inline constexpr uint16_t kStackedHeaderRows = 1;
inline constexpr uint16_t kFooterRows = 1;

// The rows above the body: kStackedHeaderRows in stacked mode, else 0.
uint16_t header_rows(bool stacked_mode);

// The sidebar's width for a body W columns wide: a quarter, at least 20, at
// most 35.
uint16_t sidebar_width(uint16_t width);

// The columns the sidebar takes: sidebar_width when it is shown, else 0.
uint16_t sidebar_columns(bool show_sidebar, uint16_t width);

// The diff viewport's height vh: H - 2, not below 0.
uint16_t diff_viewport(uint16_t height);

// The largest diff scroll over `rows` rows: rows - (vh - 5), not below 0.
std::size_t max_diff_scroll(std::size_t rows, uint16_t viewport);

// The sidebar rows kept in view, and the rows a jump to a line of the search
// over all files keeps below it where the file allows: H - 5, not below 0.
uint16_t sidebar_rows(uint16_t height);

// Where a diff panel's text columns start on the screen and how many the
// mouse and sideways scrolling count as the panel's.
struct PanelColumns {
  uint16_t x = 0;
  uint16_t width = 0;
};

// The one panel shown across the diff area (a whole-side view, or an added
// or a deleted file) beside `sidebar` columns of a W-column terminal.
PanelColumns lone_panel(uint16_t sidebar, uint16_t width);
// The old (left) and the new (right) panel side by side.
PanelColumns old_panel(uint16_t sidebar, uint16_t width);
PanelColumns new_panel(uint16_t sidebar, uint16_t width);

// The columns of a panel's line number and sign before its text: 5 for the
// new panel beside the old one (the old panel's border is between them), 6
// for the old panel or a panel alone.
uint16_t gutter_width(bool new_beside_old);

}  // namespace ombrel_cli
