/*
 * Draws the file tree into the sidebar, one line per visible entry from the scrolled-to position
 * down. The border is open on the right, and its color follows focus.
 */
#include "command/diff/render/sidebar.h"

#include "command/diff/theme.h"
#include "term/widgets.h"

namespace ombrel_cli::render {

void render_sidebar(term::Buffer& buf, const term::Rect& area, const AppState& state, bool has_focus) {
  const Theme& t = theme::get();
  term::Block block;
  block.borders = term::kTop | term::kLeft | term::kBottom;
  block.border_style = term::Style::fg_only(has_focus ? t.border_focused : t.border_unfocused);
  block.title = term::Line::raw(" [1] Files ", term::Style::fg_only(has_focus ? t.border_focused : t.border_unfocused));
  term::Paragraph p;
  p.block = block;
  p.style.bg = t.background;
  p.scroll_x = state.sidebar_h_scroll;
  // sidebar_visible maps display positions to sidebar_items indices; rows before sidebar_scroll
  // are not drawn.
  for (std::size_t pos = state.sidebar_scroll; pos < state.sidebar_visible.size(); ++pos) {
    const SidebarItem& item = state.sidebar_items[state.sidebar_visible[pos]];
    const bool selected = pos == state.sidebar_selected;
    term::Style style;
    std::string text;
    if (const auto* d = std::get_if<SidebarDirectory>(&item)) {
      // Each depth level adds two spaces of indent. ▸ marks a collapsed directory and ▾ an open
      // one.
      text = std::string(2 * d->depth, ' ') + (state.collapsed_dirs.contains(d->path) ? "▸ " : "▾ ") + d->name;
      style = term::Style::fg_only(t.text_secondary);
    } else {
      const auto& f = std::get<SidebarFile>(item);
      const bool viewed = state.viewed_files.contains(f.file_index);
      text = std::string(2 * f.depth, ' ') + (viewed ? "✓ " : "  ") + f.name;
      // The status picks theme slot 35 for Added, 36 for Modified and 37 for any other status.
      style = term::Style::fg_only(t.slot(35 + static_cast<std::size_t>(f.status == FileStatus::Added      ? 0
                                                                       : f.status == FileStatus::Modified ? 1
                                                                                                          : 2)));
      // The open file is bold and the selected row gets the bar background, so both can show on
      // one line.
      if (f.file_index == state.current_file) style = style.with(term::kBold);
    }
    if (selected) style = style.with_bg(t.bar_bg);
    p.lines.push_back(term::Line::raw(std::move(text), style));
  }
  p.render(buf, area);
}

}  // namespace ombrel_cli::render
