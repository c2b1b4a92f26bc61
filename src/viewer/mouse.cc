// Mouse events: presses, drags and releases over the sidebar, the diff
// panels, note boxes and the stacked header, and the wheel.
#include <algorithm>

#include "base/saturating.h"
#include "viewer/coordinates.h"
#include "viewer/frame_geometry.h"
#include "viewer/review_marks.h"
#include "viewer/scroll_bounds.h"
#include "viewer/viewer.h"

namespace ombrel_cli {
namespace {

using term::MouseButton;
using term::MouseEvent;
using term::MouseKind;

uint16_t sidebar_cols(const AppState& s, uint16_t width) { return sidebar_columns(s.show_sidebar, width); }

// Works out where the old and new panels sit, following the renderer's choice. A file with empty
// old content shows only the new panel, one with empty new content shows only the old panel, and
// otherwise the fullscreen side is used if any. In the lone case both x values point at that panel
// and only its width is set.
PanelLayout panel_layout(const AppState& s, uint16_t width) {
  const uint16_t sw = sidebar_cols(s, width);
  PanelLayout p;
  p.fullscreen = s.fullscreen;
  std::optional<Side> alone = s.fullscreen;
  if (!s.files.empty()) {
    if (s.file().old_content.empty()) alone = Side::New;
    else if (s.file().new_content.empty()) alone = Side::Old;
  }
  if (alone) {
    const PanelColumns panel = lone_panel(sw, width);
    p.old_x = panel.x;
    p.new_x = panel.x;
    (*alone == Side::Old ? p.old_width : p.new_width) = panel.width;
    // An explicit fullscreen choice is kept; otherwise the lone side is recorded as fullscreen.
    if (!p.fullscreen) p.fullscreen = alone;
    return p;
  }
  const PanelColumns old_side = old_panel(sw, width);
  const PanelColumns new_side = new_panel(sw, width);
  p.old_x = old_side.x;
  p.old_width = old_side.width;
  p.new_x = new_side.x;
  p.new_width = new_side.width;
  return p;
}

bool both_panels(const PanelLayout& p) { return p.old_width > 0 && p.new_width > 0; }

uint16_t panel_start(const PanelLayout& p, Side side) { return side == Side::Old ? p.old_x : p.new_x; }
// Only the new panel in side-by-side layout asks for the other gutter width, the one case where
// the renderer draws a panel without a left border.
uint16_t panel_gutter(const PanelLayout& p, Side side) { return gutter_width(side == Side::New && both_panels(p)); }

// Maps a screen column to a text column: offset from the panel start, minus the gutter, plus
// horizontal scroll, with gutter clicks mapping to 0. Example: start 30, gutter 6, h_scroll 5 and
// x 40 give 10 - 6 + 5 = 9.
std::size_t column_at(const AppState& s, uint16_t x, uint16_t start, uint16_t gutter) {
  const std::size_t c = saturating_sub(x, start);
  return c < gutter ? 0 : c - gutter + s.h_scroll;
}

void save_and_close_editor(Viewer& v) { submit_editor(v); }

// Handles a left press in priority order: open editor, note boxes, stacked header, sidebar, then
// the diff panels, with each branch ending the press.
void press(Viewer& v, const MouseEvent& e, const Geometry& g, const FrameLayout& layout) {
  AppState& s = v.state;
  // With an editor open, a click inside it is left to the editor; any other click saves and closes
  // it and does nothing else.
  if (v.editor) {
    if (layout.editor_area && layout.editor_area->contains(e.column, e.row)) return;
    save_and_close_editor(v);
    return;
  }
  // Clicking a drawn note opens an editor on that annotation; an id with no matching annotation
  // just consumes the click.
  if (const auto id = annotation_at(layout.annotation_hit_areas, e.column, e.row)) {
    auto it = std::find_if(s.annotations.begin(), s.annotations.end(), [&](const Annotation& a) { return a.id == *id; });
    if (it != s.annotations.end()) v.editor = editor_for_existing(*it);
    return;
  }
  const uint16_t t = header_rows(s.stacked_mode);
  // The top row in stacked mode holds the commit arrows. The first four columns step back and the
  // last four step forward, each only when a commit exists that way; other clicks on the row do
  // nothing.
  if (s.stacked_mode && e.row == 0) {
    if (e.column < 4 && s.stacked_index > 0) {
      navigate_stacked_commit(s, s.stacked_index - 1, v.options, *v.backend);
    } else if (e.column >= term::sat_sub(g.width, 4) && s.stacked_index + 1 < s.stacked_commits.size()) {
      navigate_stacked_commit(s, s.stacked_index + 1, v.options, *v.backend);
    }
    return;
  }
  const uint16_t sw = sidebar_cols(s, g.width);
  const bool body_row = e.row >= t && e.row + kFooterRows < g.height;
  if (s.show_sidebar && e.column < sw) {
    if (!body_row) return;
    s.clear_selection();
    // Skips the header and the sidebar's top border; because the subtraction saturates, a click on
    // row t also maps to entry 0.
    const std::size_t pos = saturating_sub(e.row, t + 1u) + s.sidebar_scroll;
    if (pos >= s.sidebar_visible.size()) return;
    s.sidebar_selected = pos;
    // sidebar_visible holds indices into sidebar_items for the entries currently shown.
    const SidebarItem& item = s.sidebar_items[s.sidebar_visible[pos]];
    if (const auto* f = std::get_if<SidebarFile>(&item)) {
      s.focus = Focus::DiffView;
      s.select_file(f->file_index);
    } else {
      // Toggling a directory changes the visible list, so the selected row is scrolled back into
      // view.
      s.focus = Focus::Sidebar;
      s.toggle_directory(std::get<SidebarDirectory>(item).path);
      keep_sidebar_row_in_view(s, g);
    }
    return;
  }
  // Any press outside the sidebar moves focus to the diff, even when it then finds nothing to
  // select.
  s.focus = Focus::DiffView;
  if (s.files.empty() || !body_row) return;
  s.clear_selection();
  const PanelLayout panels = panel_layout(s, g.width);
  const std::optional<Side> side = panels.panel_at_x(e.column);
  const uint16_t start = side ? panel_start(panels, *side) : 0;
  const uint16_t gutter = side ? panel_gutter(panels, *side) : 0;
  // A press inside a panel's gutter selects whole lines; elsewhere, including off any panel, it
  // selects characters.
  const SelectionMode mode = side && e.column - start < gutter ? SelectionMode::Lines : SelectionMode::Chars;
  if (e.row == t) return;  // the panels' top border
  const std::size_t line = e.row - t - 1u;
  // The first context_rows lines hold scope lines and file-level note boxes, which are not diff
  // rows.
  if (line < layout.context_rows) return;
  // Removes the lines taken by line-note boxes; an empty result ends the press without a
  // selection.
  const auto offset = adjust_for_overlay_gaps(layout.overlay_gaps, line - layout.context_rows);
  if (!offset) return;
  const std::size_t row = *offset + s.scroll;
  if (row >= s.current_rows().size()) return;
  const std::size_t col = column_at(s, e.column, start, gutter);
  // Starts as an empty selection at the pressed cell; drag moves only its end.
  s.selection = Selection{row, col, row, col, side, mode};
  s.drag_active = true;
}

// Moves the selection's end to the row and column under the pointer, in the panel where the press
// started.
void drag(Viewer& v, const MouseEvent& e, const Geometry& g, const FrameLayout& frame) {
  AppState& s = v.state;
  const uint16_t t = header_rows(s.stacked_mode);
  // Does nothing without a press in progress that landed in a panel, or with the pointer on or
  // above the panels' top border.
  if (s.files.empty() || !s.drag_active || !s.selection.side || e.row <= t) return;
  const PanelLayout layout = panel_layout(s, g.width);
  const Side side = *s.selection.side;
  const uint16_t start = side == Side::Old ? old_panel(sidebar_cols(s, g.width), g.width).x : layout.new_x;
  const uint16_t gutter = panel_gutter(layout, side);
  // Saturates, so dragging up into the context lines pins to the first diff row on screen.
  const std::size_t sr = saturating_sub(e.row - t - 1u, frame.context_rows);
  std::size_t sum = 0;
  std::optional<std::size_t> line;
  // Each gap is a box drawn below the row at gap.position, starting at screen row sum + position +
  // 1. Rows inside a box snap to the row it follows, and rows past it drop its height. Example:
  // one gap at position 2 of height 3 gives rows 0 to 2 as is, 3 to 5 snapping to 2, and 6
  // becoming 3.
  for (const OverlayGap& gap : frame.overlay_gaps) {
    if (sr < sum + gap.position + 1) break;
    if (sr < sum + gap.position + 1 + gap.height) {
      line = gap.position;
      break;
    }
    sum += gap.height;
  }
  const std::size_t l = line.value_or(sr - sum);
  const std::size_t rows = s.current_rows().size();
  // Gap positions count from the top of the scrolled view, so scroll is added; the end is clamped
  // to the last row, or 0 when there are none.
  s.selection.end_row = std::min<std::size_t>(s.scroll + l, rows > 0 ? rows - 1 : 0);
  s.selection.end_col = column_at(s, e.column, start, gutter);
}

// The wheel's total over the events already waiting: +step per notch in the
// event's direction; the first other event goes back to the queue.
int coalesce(Viewer& v, const MouseEvent& first, bool vertical) {
  // Vertical notches move three rows and horizontal ones four columns; other kinds, including the
  // other axis, give no step.
  auto step = [&](const MouseEvent& e) -> std::optional<int> {
    if (vertical && e.kind == MouseKind::ScrollDown) return 3;
    if (vertical && e.kind == MouseKind::ScrollUp) return -3;
    if (!vertical && e.kind == MouseKind::ScrollRight) return 4;
    if (!vertical && e.kind == MouseKind::ScrollLeft) return -4;
    return std::nullopt;
  };
  int total = *step(first);
  // Drains only events already waiting. The first one without a step, such as any non-mouse event,
  // is queued again and ends the run. Example: ScrollDown followed by two more and a key press
  // gives 9, and the key press is pushed back.
  while (auto next = v.effects->poll_ready()) {
    const auto* m = std::get_if<MouseEvent>(&*next);
    const auto s = m != nullptr ? step(*m) : std::nullopt;
    if (!s) {
      v.effects->push_event(*next);
      break;
    }
    total += *s;
  }
  return total;
}

void wheel(Viewer& v, const MouseEvent& e, const Geometry& g, bool vertical) {
  AppState& s = v.state;
  // Coalescing runs first, so queued notches are consumed even when the pointer is over the footer
  // and nothing scrolls.
  const int total = coalesce(v, e, vertical);
  if (e.row + kFooterRows >= g.height) return;  // the footer
  const bool over_sidebar = s.show_sidebar && e.column < sidebar_cols(s, g.width);
  if (vertical) {
    if (over_sidebar) {
      // Sidebar scroll stays at or below the visible list's last index; scrolling up saturates at
      // 0.
      const std::size_t last = saturating_sub(s.sidebar_visible.size(), 1);
      s.sidebar_scroll = total > 0 ? std::min(s.sidebar_scroll + total, last) : saturating_sub(s.sidebar_scroll, -total);
    } else {
      // The total is capped to fit uint16_t before the saturating add, and the result is limited
      // to the frame's max_scroll.
      s.scroll = total > 0 ? std::min<uint16_t>(term::sat_add(s.scroll, static_cast<uint16_t>(std::min(total, 65535))), g.max_scroll)
                           : static_cast<uint16_t>(saturating_sub(s.scroll, -total));
    }
    return;
  }
  if (over_sidebar) {
    if (total > 0) {
      s.sidebar_h_scroll = term::sat_add(s.sidebar_h_scroll, static_cast<uint16_t>(std::min(total, 65535)));
      // Only rightward steps need clamping; leftward ones stop at 0.
      clamp_sidebar_h_scroll(s, g.width);
    } else {
      s.sidebar_h_scroll = static_cast<uint16_t>(saturating_sub(s.sidebar_h_scroll, -total));
    }
  } else if (s.wrap_lines) {
    // Wrapped lines never scroll sideways, so a horizontal wheel just resets the offset.
    s.h_scroll = 0;
  } else if (total > 0) {
    s.h_scroll = term::sat_add(s.h_scroll, static_cast<uint16_t>(std::min(total, 65535)));
    clamp_h_scroll(s, g.width);
  } else {
    s.h_scroll = static_cast<uint16_t>(saturating_sub(s.h_scroll, -total));
  }
}

// The help dialog scrolls three lines per notch, down to its last page and up to 0; other events
// are ignored.
void keybindings_mouse(KeybindingsDialog& d, const MouseEvent& e, const Geometry& g) {
  const uint16_t max = keybindings_page(g.height, d.total_lines).max_scroll;
  if (e.kind == MouseKind::ScrollDown) d.scroll = std::min<uint16_t>(term::sat_add(d.scroll, 3), max);
  if (e.kind == MouseKind::ScrollUp) d.scroll = term::sat_sub(d.scroll, 3);
}

// Adds a signed delta to an unsigned value, stopping at 0 when it is negative; for example,
// step_by(2, -4) is 0. Positive deltas are not capped.
std::size_t step_by(std::size_t value, int delta) {
  return delta >= 0 ? value + static_cast<std::size_t>(delta) : saturating_sub(value, static_cast<std::size_t>(-delta));
}

void global_search_mouse(GlobalSearchState& s, const MouseEvent& e, const Geometry& g) {
  // The left half of the screen is the results list, and the right half is the preview.
  const bool over_list = e.column < g.width / 2;
  // Rows in the list viewport are the screen height minus four, at least one.
  const std::size_t page = std::max<std::size_t>(saturating_sub(g.height, 4), 1);
  const bool shift = (e.modifiers & term::kShift) != 0;
  switch (e.kind) {
    case MouseKind::Down: {
      // Only left presses on list rows select, from row 3 down to the row above the last.
      if (e.button != MouseButton::Left || !over_list || e.row < 3 || e.row + 1u >= g.height) return;
      const std::size_t index = s.list_scroll + (e.row - 3u);
      if (index >= s.results.size()) return;
      s.selected = index;
      if (index < s.list_scroll) {
        s.list_scroll = index;
      } else if (index >= s.list_scroll + page) {
        s.list_scroll = index + 1 - page;
      }
      // A new selection shows its preview from the top-left.
      s.preview_scroll = 0;
      s.preview_h_scroll = 0;
      return;
    }
    case MouseKind::ScrollDown:
    case MouseKind::ScrollUp: {
      const int sign = e.kind == MouseKind::ScrollDown ? 1 : -1;
      // Shift turns the vertical wheel into a four-column horizontal step on the pane under the
      // pointer.
      if (shift) {
        std::size_t& h = over_list ? s.list_h_scroll : s.preview_h_scroll;
        h = step_by(h, 4 * sign);
      } else if (over_list) {
        s.scroll_list_y(3 * sign, saturating_sub(g.height, 4));
      } else {
        // preview_scroll is int32_t; the sum is taken in int64_t and clamped so it cannot wrap.
        const int64_t next = static_cast<int64_t>(s.preview_scroll) + 3 * sign;
        s.preview_scroll = static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
      }
      return;
    }
    case MouseKind::ScrollLeft:
    case MouseKind::ScrollRight: {
      std::size_t& h = over_list ? s.list_h_scroll : s.preview_h_scroll;
      h = step_by(h, e.kind == MouseKind::ScrollRight ? 4 : -4);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Sends a mouse event to the open dialog if there is one, and otherwise by kind to press, release,
// drag or wheel.
void handle_mouse(Viewer& v, const MouseEvent& e, const Geometry& g, const FrameLayout& layout) {
  // Of the dialogs only the keybindings help and the search take the
  // mouse; the others ignore it.
  if (v.modal) {
    if (auto* help = std::get_if<KeybindingsDialog>(&v.modal->dialog)) keybindings_mouse(*help, e, g);
    if (auto* search = std::get_if<GlobalSearchDialog>(&v.modal->dialog)) global_search_mouse(*search->state, e, g);
    return;
  }
  switch (e.kind) {
    case MouseKind::Down:
      if (e.button == MouseButton::Left) press(v, e, g, layout);
      return;
    case MouseKind::Up:
      if (e.button == MouseButton::Left || e.button == MouseButton::None) {
        v.state.drag_active = false;
        const Selection& sel = v.state.selection;
        // The hint is raised only when the selection covers more than the pressed point, so a
        // plain click does not set it.
        if (sel.active() && (sel.start_row != sel.end_row || sel.start_col != sel.end_col)) v.state.selection_hint = true;
      }
      return;
    case MouseKind::Drag:
      if (e.button == MouseButton::Left) drag(v, e, g, layout);
      return;
    case MouseKind::ScrollDown:
    case MouseKind::ScrollUp:
      wheel(v, e, g, true);
      return;
    case MouseKind::ScrollLeft:
    case MouseKind::ScrollRight:
      wheel(v, e, g, false);
      return;
    case MouseKind::Moved:
      return;
  }
}

}  // namespace ombrel_cli
