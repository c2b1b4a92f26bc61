// Drawing of the boxed dialogs: keybindings help, file picker, annotation
// list and confirmation, centred over the viewer. The search over all
// files covers the whole screen (global_search_view).
#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/utf8_count.h"
#include "command/diff/theme.h"
#include "term/widgets.h"
#include "viewer/modal.h"
#include "viewer/render/global_search_view.h"
#include "viewer/render/modal_layout.h"

namespace ombrel_cli {
namespace {

using term::Line;
using term::Rect;
using term::Span;
using term::Style;

// The first `n` characters of `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Steps forward by the byte length of each decoded character and stops early at the end of s, so
  // a string shorter than n comes back whole.
  for (; i < s.size() && n > 0; --n) i += decode_utf8_at(s, i).length;
  return s.substr(0, i);
}

// Draws the lines from the top of the area after skipping the first `scroll` of them.
void draw_lines(term::Buffer& buf, const Rect& area, std::vector<Line> lines, uint16_t scroll = 0) {
  term::Paragraph p;
  p.lines = std::move(lines);
  p.scroll_y = scroll;
  p.render(buf, area);
}

void draw_centred(term::Buffer& buf, const Rect& area, Line line) {
  term::Paragraph p;
  p.lines.push_back(std::move(line));
  p.alignment = term::Alignment::Center;
  p.render(buf, area);
}

// Clears the box and draws its rounded frame; returns the inner area.
Rect frame(term::Buffer& buf, const Rect& box, Line title, Style border) {
  // Clearing first keeps the viewer's cells from showing through wherever the box draws nothing.
  term::clear_area(buf, box);
  term::Block block;
  block.borders = term::kAllBorders;
  block.border_type = term::BorderType::Rounded;
  block.border_style = border;
  block.title = std::move(title);
  block.render(buf, box);
  return block.inner(box);
}

// The title is padded with one space on each side and drawn bold in the focused border colour; the
// dialogs that use it frame themselves in the unfocused colour.
Line boxed_title(const std::string& title, const Theme& t) {
  return Line::raw(fmt::format(" {} ", title), Style{.fg = t.border_focused, .add = term::kBold});
}

void draw_keybindings(term::Buffer& buf, const Rect& box, const KeybindingsDialog& d, const Theme& t) {
  const Rect inner = frame(buf, box, boxed_title(d.title, t), Style::fg_only(t.border_unfocused));
  if (inner.empty()) return;
  std::size_t key_width = 0;
  for (const auto& s : d.sections) {
    // key_width is the size of the longest key. Keys and section titles are padded on the left to
    // that width, so every key ends in the same column, as the 15-wide "ctrl+j / ctrl+k" in the
    // test shows.
    for (const auto& b : s.bindings) key_width = std::max(key_width, b.first.size());
  }
  auto right_aligned = [&](const std::string& text) {
    const std::size_t n = count_code_points(text);
    return std::string(key_width > n ? key_width - n : 0, ' ') + text;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < d.sections.size(); ++i) {
    const KeyBindSection& s = d.sections[i];
    // An empty line separates consecutive sections.
    if (i > 0) lines.emplace_back();
    lines.push_back(Line::raw(right_aligned(fmt::format("[{}]", s.title)), Style{.fg = t.annotation, .add = term::kBold}));
    for (const auto& [key, description] : s.bindings) {
      lines.push_back(Line({Span{right_aligned(key), Style::fg_only(t.status_added)}, Span{"   ", {}},
                            Span{description, Style::fg_only(t.text_primary)}}));
    }
  }
  // The last inner column is held back for the scroll bar even when no bar is drawn.
  const Rect text{inner.x, inner.y, static_cast<uint16_t>(inner.width - 1), inner.height};
  draw_lines(buf, text, std::move(lines), d.scroll);
  // The bar appears only when the counted lines exceed the inner rows. With 7 lines in 6 rows, M =
  // 0 and D = 6, so the thumb fills all 6 rows.
  if (d.total_lines > inner.height) {
    const ScrollThumb thumb = scroll_thumb(inner.height, d.total_lines, d.scroll);
    const auto x = static_cast<uint16_t>(inner.right() - 1);
    for (uint16_t r = 0; r < inner.height; ++r) {
      // Rows inside the thumb get a full block; the other rows get the track line.
      const bool on = r >= thumb.start && r < thumb.start + thumb.length;
      buf.set_string(x, static_cast<uint16_t>(inner.y + r), on ? "█" : "│", Style{});
    }
  }
}

Style status_style(FileStatus s, const Theme& t) {
  switch (s) {
    case FileStatus::Added: return Style::fg_only(t.status_added);
    case FileStatus::Modified: return Style::fg_only(t.status_modified);
    case FileStatus::Deleted: return Style::fg_only(t.status_deleted);
  }
  // Any other status value falls back to the default style.
  return {};
}

std::string_view status_text(FileStatus s) {
  switch (s) {
    case FileStatus::Added: return "A ";
    case FileStatus::Modified: return "M ";
    case FileStatus::Deleted: return "D ";
  }
  // Any other status value falls back to the modified mark.
  return "M ";
}

// The first row of a list R rows high that keeps `selected` in view.
std::size_t first_row(std::size_t selected, std::size_t rows) { return selected >= rows ? selected - rows + 1 : 0; }

void draw_file_picker(term::Buffer& buf, const Rect& box, const FilePickerDialog& d, const Theme& t) {
  const Rect inner = frame(buf, box, boxed_title(d.title, t), Style::fg_only(t.border_unfocused));
  if (inner.empty()) return;
  // Three bands: the query row, one empty row, and the list taking the rest.
  const std::array<term::Constraint, 3> parts{term::Constraint::length(1), term::Constraint::length(1),
                                              term::Constraint::min(1)};
  const auto bands = term::split(inner, term::Direction::Vertical, parts);
  draw_lines(buf, bands[0],
             {Line({Span{"> ", Style::fg_only(t.status_added)}, Span{d.query, Style::fg_only(t.text_primary)},
                    Span{"_", Style::fg_only(t.text_muted)}})});
  const std::size_t rows = bands[2].height;
  std::vector<Line> lines;
  // filtered holds indexes into items, and selected is a position in filtered. The list starts at
  // first_row, so once the selection would fall below the list it becomes the last visible row;
  // selected 11 with 8 rows starts at 4.
  for (std::size_t i = first_row(d.selected, rows); i < d.filtered.size() && lines.size() < rows; ++i) {
    const FilePickerItem& item = d.items[d.filtered[i]];
    const std::string mark = item.viewed ? " ✓ " : "   ";
    if (i == d.selected) {
      // The selected colours cover only the mark, status and path spans, so the background ends
      // where the path ends.
      const Style sel{.fg = t.selected_fg, .bg = t.selected_bg};
      lines.push_back(Line({Span{mark, sel}, Span{std::string(status_text(item.status)), sel}, Span{item.path, sel}}));
    } else {
      lines.push_back(Line({Span{mark, Style::fg_only(t.viewed)},
                            Span{std::string(status_text(item.status)), status_style(item.status, t)},
                            Span{item.path, Style::fg_only(t.text_primary)}}));
    }
  }
  draw_lines(buf, bands[2], std::move(lines));
}

std::string shorten(std::string_view part, std::size_t width) {
  // A part longer than width keeps width - 1 characters plus an ellipsis, exactly width columns.
  // Below 4 columns the part is returned whole.
  if (width >= 4 && count_code_points(part) > width) return std::string(first_chars(part, width - 1)) + "…";
  return std::string(part);
}

Line annotation_row(std::string_view preview, std::size_t width, bool selected, const Theme& t) {
  const AnnotationRowParts p = split_annotation_preview(preview);
  const AnnotationRowWidths w = annotation_row_widths(width, p.time.size());
  const std::string location = shorten(p.location, w.location);
  const std::string text = shorten(p.text, w.text);
  // The 5 counts the padding spaces: one on each side of the location, one before the text and one
  // on each side of the time. fill takes the rest, so the time ends at the right edge. The time is
  // counted in bytes.
  const std::size_t used = count_code_points(location) + count_code_points(text) + p.time.size() + 5;
  const std::string fill(width > used ? width - used : 0, ' ');
  if (selected) {
    const Style sel{.fg = t.selected_fg, .bg = t.selected_bg};
    return Line({Span{fmt::format(" {} ", location), sel}, Span{" " + text, sel.with(term::kItalic)}, Span{fill, sel},
                 Span{fmt::format(" {} ", p.time), sel}});
  }
  return Line({Span{fmt::format(" {} ", location), Style::fg_only(t.text_secondary)},
               Span{" " + text, Style::fg_only(t.text_muted).with(term::kItalic)}, Span{fill, {}},
               Span{fmt::format(" {} ", p.time), Style::fg_only(t.text_muted)}});
}

void draw_annotations(term::Buffer& buf, const Rect& box, const AnnotationsDialog& d, const Theme& t) {
  // The title carries the number of previews. Unlike the other dialogs, this frame uses the
  // focused border colour.
  const Rect inner = frame(buf, box, Line::raw(fmt::format(" {} ({}) ", d.title, d.previews.size()),
                                               Style::fg_only(t.text_secondary)),
                           Style::fg_only(t.border_focused));
  if (inner.empty()) return;
  // Bands: the list takes whatever is left, a 3-row framed prompt is added while exporting, and
  // the 1-row hint comes last, so bands.back() is the hint in both layouts.
  std::vector<term::Constraint> parts{term::Constraint::min(1)};
  if (d.export_input) parts.push_back(term::Constraint::length(3));
  parts.push_back(term::Constraint::length(1));
  const auto bands = term::split(inner, term::Direction::Vertical, parts);
  const Rect list = bands[0];
  const std::size_t rows = list.height;
  std::vector<Line> lines;
  // The list scrolls with first_row, as in the file picker, but here selected indexes previews
  // directly.
  for (std::size_t i = first_row(d.selected, rows); i < d.previews.size() && lines.size() < rows; ++i) {
    lines.push_back(annotation_row(d.previews[i], list.width, i == d.selected, t));
  }
  draw_lines(buf, list, std::move(lines));
  if (d.export_input) {
    const Rect prompt = frame(buf, bands[1], Line::raw(" Export path ", Style::fg_only(t.text_muted)),
                              Style::fg_only(t.border_unfocused));
    draw_lines(buf, prompt,
               {Line({Span{*d.export_input, Style::fg_only(t.text_primary)}, Span{"_", Style::fg_only(t.text_muted)}})});
  }
  // An error takes over the list's last row. The row is cleared first so the annotation drawn
  // there does not show around the centred message.
  if (d.error && list.height > 0) {
    const Rect last{list.x, static_cast<uint16_t>(list.bottom() - 1), list.width, 1};
    term::clear_area(buf, last);
    draw_centred(buf, last,
                 Line({Span{"Error: ", Style{.fg = t.status_deleted, .add = term::kBold}},
                       Span{*d.error, Style::fg_only(t.status_deleted)}}));
  }
  const Style muted = Style::fg_only(t.text_muted);
  const Style bar = Style::fg_only(t.border_unfocused);
  std::vector<Span> hint;
  // While exporting, the hint names the prompt's keys; otherwise it names the list's keys. In a
  // narrow box the longer hint is cut off at the edge, as the test shows.
  if (d.export_input) {
    hint = {{"enter", muted}, {" confirm  ", muted}, {"│  ", bar}, {"esc", muted}, {" cancel", muted}};
  } else {
    hint = {{"enter", muted}, {" jump  ", muted}, {"│  ", bar}, {"e", muted},      {" edit  ", muted},
            {"│  ", bar},     {"d", muted},       {" del  ", muted}, {"│  ", bar}, {"y", muted},
            {" copy  ", muted}, {"│  ", bar},     {"o", muted},      {" export", muted}};
  }
  draw_centred(buf, bands.back(), Line(std::move(hint)));
}

void draw_confirm(term::Buffer& buf, const Rect& box, const ConfirmDialog& d, const Theme& t) {
  const Rect inner = frame(buf, box, boxed_title(d.title, t), Style::fg_only(t.border_unfocused));
  if (inner.empty()) return;
  std::vector<Line> lines;
  // Draws each message line, then an empty line and the key hint. dialog_box's message lines + 5
  // covers these two rows and the two frame rows, with one row to spare.
  for (std::string_view l : message_lines(d.message)) lines.push_back(Line::raw(std::string(l), Style::fg_only(t.text_primary)));
  lines.emplace_back();
  const Style key{.fg = t.border_focused, .add = term::kBold};
  lines.push_back(Line({Span{"enter", key}, Span{" confirm  ", Style::fg_only(t.text_muted)}, Span{"esc", key},
                        Span{" cancel", Style::fg_only(t.text_muted)}}));
  draw_lines(buf, inner, std::move(lines));
}

}  // namespace

void Modal::render(term::Buffer& buf, const term::Rect& area) const {
  const Theme& t = theme::get();
  // The search over all files is drawn over the whole area and never goes through dialog_box.
  if (const auto* search = std::get_if<GlobalSearchDialog>(&dialog)) {
    render::render_global_search(buf, area, search->title, *search->state);
    return;
  }
  const Rect box = dialog_box(*this, area.width, area.height);
  // dialog_box returns an offset within the area. It is shifted by the area's corner and cut to
  // the area, and a box with no width or height draws nothing.
  const Rect placed = Rect{static_cast<uint16_t>(area.x + box.x), static_cast<uint16_t>(area.y + box.y), box.width,
                           box.height}
                          .intersection(area);
  if (placed.empty()) return;
  // The search dialog has already returned above, so there is no branch for it here.
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, KeybindingsDialog>) {
          draw_keybindings(buf, placed, d, t);
        } else if constexpr (std::is_same_v<T, FilePickerDialog>) {
          draw_file_picker(buf, placed, d, t);
        } else if constexpr (std::is_same_v<T, AnnotationsDialog>) {
          draw_annotations(buf, placed, d, t);
        } else if constexpr (std::is_same_v<T, ConfirmDialog>) {
          draw_confirm(buf, placed, d, t);
        }
      },
      dialog);
}

}  // namespace ombrel_cli
