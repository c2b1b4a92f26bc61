/*
 * Finds how far the diff panels and the sidebar can usefully scroll sideways, and lowers the
 * stored scroll to that limit without ever raising it. Panel widths come from frame_geometry. Line
 * lengths are counted with count_lead_bytes over the current file's cached rows and the sidebar
 * rows.
 */
#include "viewer/scroll_bounds.h"

#include <algorithm>

#include "base/saturating.h"
#include "base/utf8_count.h"
#include "viewer/frame_geometry.h"

namespace ombrel_cli {

void clamp_h_scroll(AppState& state, uint16_t width) {
  std::size_t largest = 0;
  // When wrapping, with no files or for a binary file, largest stays 0, so the scroll is reset to
  // 0.
  if (!state.wrap_lines && !state.files.empty() && !state.file().is_binary) {
    const uint16_t sidebar = sidebar_columns(state.show_sidebar, width);
    const FileDiff& f = state.file();
    std::size_t left = 0;
    std::size_t right = 0;
    // One-sided files are checked before fullscreen, so an added file always uses the right-hand
    // lone panel, even when the old side is fullscreen.
    if (f.old_content.empty() && !f.new_content.empty()) {
      right = lone_panel(sidebar, width).width;
    } else if (f.new_content.empty() && !f.old_content.empty()) {
      left = lone_panel(sidebar, width).width;
    } else if (state.fullscreen == Side::Old) {
      left = lone_panel(sidebar, width).width;
    } else if (state.fullscreen == Side::New) {
      right = lone_panel(sidebar, width).width;
    } else {
      left = old_panel(sidebar, width).width;
      right = new_panel(sidebar, width).width;
    }
    std::size_t longest_old = 0;
    std::size_t longest_new = 0;
    for (const DiffLine& row : state.current_rows()) {
      if (row.old_line) longest_old = std::max(longest_old, count_lead_bytes(row.old_line->text));
      if (row.new_line) longest_new = std::max(longest_new, count_lead_bytes(row.new_line->text));
    }
    // A side with no panel adds nothing. Otherwise the bound is how far the longest line plus its
    // gutter overflows the panel. saturating_sub makes a line that fits give 0 instead of wrapping
    // around.
    const std::size_t left_bound = left == 0 ? 0 : saturating_sub(longest_old + gutter_width(false), left);
    const std::size_t right_bound = right == 0 ? 0 : saturating_sub(longest_new + gutter_width(left > 0), right);
    // The cap of 65535 keeps the value within the uint16_t that h_scroll holds.
    largest = std::min<std::size_t>(std::max(left_bound, right_bound), 65535);
  }
  if (state.h_scroll > largest) state.h_scroll = static_cast<uint16_t>(largest);
}

void clamp_sidebar_h_scroll(AppState& state, uint16_t width) {
  std::size_t largest = 0;
  if (state.show_sidebar && !state.sidebar_items.empty()) {
    std::size_t widest = 0;
    for (const SidebarItem& item : state.sidebar_items) {
      // Each row needs 2 columns per depth level, plus its name and 4 more. Depth 3 with a
      // 20-character name needs 30.
      std::visit([&](const auto& i) { widest = std::max<std::size_t>(widest, 2 * i.depth + count_lead_bytes(i.name) + 4); },
                 item);
    }
    // With the sidebar hidden or empty, largest stays 0.
    largest = std::min<std::size_t>(saturating_sub(widest, sidebar_width(width) - 1u), 65535);
  }
  if (state.sidebar_h_scroll > largest) state.sidebar_h_scroll = static_cast<uint16_t>(largest);
}

}  // namespace ombrel_cli
