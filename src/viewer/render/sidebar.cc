/*
 * Draws the file tree into a bordered block. render_sidebar builds the title and then one row per
 * visible item, only for positions from the scroll offset that fit inside the borders. row()
 * builds each line as three spans: indent plus check mark, status letter or fold arrow, and name.
 * Their colours are chosen from the item's viewed, current and selected state. A directory's check
 * mark and arrow come from directory_marks, which scans every item, folded or not, for files below
 * the directory's path. All colours are read from the process-wide theme, and both set pointers in
 * the input may be null.
 */
#include "viewer/render/sidebar.h"

#include <fmt/format.h>

#include "command/diff/theme.h"
#include "term/widgets.h"

namespace ombrel_cli::render {
namespace {

using term::Line;
using term::Span;
using term::Style;

// has_files: at least one file lies anywhere below the directory. all_viewed: every such file is
// in the viewed set.
struct DirectoryMarks {
  bool has_files = false;
  bool all_viewed = false;
};

// Whether the directory has files anywhere below it, and whether all of
// them are viewed.
DirectoryMarks directory_marks(const SidebarDirectory& dir, const SidebarInput& in) {
  DirectoryMarks m;
  // With no viewed set, or an empty one, all_viewed starts false and can never become true.
  const bool any_viewed = in.viewed_files != nullptr && !in.viewed_files->empty();
  m.all_viewed = any_viewed;
  for (const SidebarItem& item : in.items) {
    const auto* f = std::get_if<SidebarFile>(&item);
    // A file counts only when its path continues past the directory's path with '/'. So "src"
    // matches "src/deep/b.rs" at any depth but not "srcx/a".
    if (f == nullptr || f->path.size() <= dir.path.size() || !f->path.starts_with(dir.path) ||
        f->path[dir.path.size()] != '/') {
      continue;
    }
    m.has_files = true;
    // One unviewed file clears the mark for good. Scanning all items rather than the visible ones
    // keeps this true for folded directories too.
    if (!any_viewed || !in.viewed_files->contains(f->file_index)) m.all_viewed = false;
  }
  // A directory with no files below gets no check mark, even though the loop never cleared the
  // flag.
  if (!m.has_files) m.all_viewed = false;
  return m;
}

// The trailing returns cover values outside the three enumerators, which the switch does not
// handle.
term::Color status_color(FileStatus s, const Theme& t) {
  switch (s) {
    case FileStatus::Added: return t.status_added;
    case FileStatus::Modified: return t.status_modified;
    case FileStatus::Deleted: return t.status_deleted;
  }
  return t.status_modified;
}

const char* status_letter(FileStatus s) {
  switch (s) {
    case FileStatus::Added: return "A";
    case FileStatus::Modified: return "M";
    case FileStatus::Deleted: return "D";
  }
  return "M";
}

Line row(const SidebarItem& item, bool selected, const SidebarInput& in, const Theme& t) {
  std::string lead;
  std::string marker;
  std::string name;
  Style lead_style;
  Style marker_style;
  if (const auto* f = std::get_if<SidebarFile>(&item)) {
    const bool viewed = in.viewed_files != nullptr && in.viewed_files->contains(f->file_index);
    // Two spaces per depth, then "✓ " or two spaces, so names line up whether or not a file is
    // viewed. For example, a viewed file at depth 1 gives "  ✓ ".
    lead = std::string(2 * f->depth, ' ') + (viewed ? "✓ " : "  ");
    marker.append(status_letter(f->status));
    name = " " + f->name;
    marker_style = Style::fg_only(status_color(f->status, t));
    // The current file takes the annotation colour even when it is also viewed; the check mark
    // still shows.
    if (f->file_index == in.current_file) {
      lead_style = Style::fg_only(t.annotation);
    } else if (viewed) {
      lead_style = Style::fg_only(t.viewed);
    }
  } else {
    const auto& d = std::get<SidebarDirectory>(item);
    const DirectoryMarks m = directory_marks(d, in);
    lead = std::string(2 * d.depth, ' ') + (m.all_viewed ? "✓ " : "  ");
    const bool folded = in.collapsed_dirs != nullptr && in.collapsed_dirs->contains(d.path);
    // The arrow shows the fold state only for directories that have files; otherwise a space keeps
    // the column.
    marker.append(!m.has_files ? std::string_view(" ") : folded ? std::string_view("▶") : std::string_view("▼"));
    name = " " + d.name;
    if (m.all_viewed) {
      lead_style = Style::fg_only(t.viewed);
      marker_style = lead_style;
    }
  }
  // The name takes the lead's colour, so the current or viewed colour covers check and name alike.
  // The marker of a file keeps its status colour.
  Style name_style = lead_style;
  // Selection replaces all three styles. Without focus the background falls back to the unfocused
  // border colour.
  if (selected) {
    lead_style = Style{.fg = t.selected_fg, .bg = in.focused ? t.selected_bg : t.border_unfocused};
    marker_style = lead_style;
    name_style = lead_style;
  }
  return Line({Span{std::move(lead), lead_style}, Span{std::move(marker), marker_style}, Span{std::move(name), name_style}});
}

}  // namespace

void render_sidebar(term::Buffer& buf, const term::Rect& area, const SidebarInput& in) {
  const Theme& t = theme::get();
  term::Block block;
  block.borders = term::kTop | term::kLeft | term::kBottom;
  block.border_style = Style::fg_only(t.border_unfocused);
  block.style = Style{.bg = t.background};
  // Only the " [1] Files " span follows the focus; the counts always use their own theme colours.
  block.title = Line({Span{" [1] Files ", Style::fg_only(in.focused ? t.border_focused : t.border_unfocused)},
                      Span{fmt::format("· {} ", in.file_count), Style::fg_only(t.text_muted)},
                      Span{fmt::format("+{}", in.total_added), Style::fg_only(t.count_added)}, Span{" ", {}},
                      Span{fmt::format("-{}", in.total_removed), Style::fg_only(t.count_removed)}, Span{" ", {}}});
  term::Paragraph p;
  p.block = block;
  p.style.bg = t.background;
  // The horizontal scroll shifts the rows, while the title stays in place.
  p.scroll_x = in.h_scroll;
  // Only the rows in the window are built: the rest would be cut anyway.
  const std::size_t rows = area.height > 2 ? area.height - 2u : 0;
  // A scroll past the end of visible draws no rows. Each visible entry must index into items.
  for (std::size_t pos = in.scroll; pos < in.visible.size() && p.lines.size() < rows; ++pos) {
    p.lines.push_back(row(in.items[in.visible[pos]], pos == in.selected_row, in, t));
  }
  p.render(buf, area);
}

}  // namespace ombrel_cli::render
