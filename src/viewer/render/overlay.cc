/*
 * Draws either a saved note or the inline note editor as a bordered box over screen lines reserved
 * between diff rows. OverlaySlot holds a pointer to one of the two. Its height() gives the number
 * of lines to reserve, and render_overlay_slot fills those lines from the placement's top row,
 * cutting the box off at the clip rectangle's bottom. A drawn note appends its rectangle to the
 * hit list. The editor stores its rectangle in editor_area, then draws a border, its text area and
 * a key hint. Both kinds share one left-edge builder, which adds a marker bar only for line-range
 * targets when the divider is not carrying the marker.
 */
#include "viewer/render/overlay.h"

#include <algorithm>

#include "base/utf8_count.h"
#include "command/diff/theme.h"
#include "term/widgets.h"

namespace ombrel_cli::render {
namespace {

using term::Line;
using term::Span;
using term::Style;

// Splits on '\n' without allocating copies: "a\n\nb\n" gives "a", "", "b". A final line feed adds
// no empty piece, and the empty text gives no lines, which keeps text_line_count in step with the
// rows drawn.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

std::string dashes(std::size_t n) {
  std::string out;
  // Each "─" is three bytes in UTF-8, so n * 3 holds the result without reallocating.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "─";
  return out;
}

bool has_marker(const OverlaySlot& slot, bool marker_outside) {
  return !marker_outside && std::holds_alternative<LineRangeTarget>(slot.target());
}

}  // namespace

std::size_t text_line_count(std::string_view text) { return text_lines(text).size(); }

std::size_t OverlaySlot::height() const {
  // A note needs its text rows plus the top border and the bottom border that carries the time.
  // The editor needs at least three text rows plus the top border, the bottom border and the hint
  // row. render_overlay_slot computes the same heights, so both must change together.
  if (const auto* a = std::get_if<const Annotation*>(&content)) return text_line_count((*a)->text) + 2;
  const auto* e = std::get<AnnotationEditor*>(content);
  return std::max<std::size_t>(e->text_area.lines().size(), 3) + 3;
}

const AnnotationTarget& OverlaySlot::target() const {
  if (const auto* a = std::get_if<const Annotation*>(&content)) return (*a)->target;
  return std::get<AnnotationEditor*>(content)->target;
}

void render_overlay_slot(term::Buffer& buf, const OverlayPlacement& at, const OverlaySlot& slot,
                         std::vector<AnnotationHitArea>& hits, std::optional<term::Rect>& editor_area) {
  const Theme& t = theme::get();
  // Absolute screen row of the box: the panel's row 0 plus the slot's first reserved line.
  const std::size_t top = at.y + at.position;
  const std::size_t limit = static_cast<std::size_t>(at.clip.y) + at.clip.height;
  // A box starting at or below the clip bottom is skipped entirely. In that case no hit area is
  // added and editor_area is left untouched.
  if (top >= limit || top > 65535) return;
  // Clamped so that x + width stays within the 16-bit column range.
  const uint16_t width = static_cast<uint16_t>(std::min<unsigned>(at.width, 65535u - at.x));
  const bool marker = has_marker(slot, at.marker_outside);
  const Style border = Style::fg_only(t.annotation);
  const uint16_t top_row = static_cast<uint16_t>(top);
  // Rows left before the clip bottom. Both box heights are cut to this, so a box crossing the
  // bottom loses its lowest rows.
  const std::size_t available = limit - top;
  Style base;
  base.bg = at.background;

  // With the marker the edge is "▍" followed by the corner; without it, a space takes the bar's
  // place. The box content therefore starts in the same column either way.
  auto left_edge = [&](std::string_view corner) {
    std::vector<Span> spans;
    if (marker) {
      spans.push_back({"▍", border});
      spans.push_back({std::string(corner), border});
    } else {
      spans.push_back({" " + std::string(corner), border});
    }
    return spans;
  };

  if (const auto* ap = std::get_if<const Annotation*>(&slot.content)) {
    const Annotation& a = **ap;
    const auto lines = text_lines(a.text);
    const std::size_t n = lines.size();
    const uint16_t height = static_cast<uint16_t>(std::min(n + 2, available));
    const term::Rect rect{at.x, top_row, width, height};
    term::clear_area(buf, rect);
    // d dashes fill the top border between the two-column left edge and the right corner. At width
    // 20 that is 17 dashes, and text_width is 16, since a text row's left edge "▍│ " is three
    // columns and the right "│" is one.
    const std::size_t d = width >= 3 ? width - 3u : 0;
    const std::size_t text_width = d > 0 ? d - 1 : 0;
    std::vector<Line> rows;
    auto first = left_edge("┌");
    first.back().text += dashes(d) + "┐";
    rows.emplace_back(std::move(first));
    // With only one row available, just the top border is drawn. The loop also stops once rows
    // reach the clipped height.
    const std::size_t text_rows = std::min(n, available >= 2 ? available - 2 : 0);
    for (std::size_t i = 0; i < text_rows && rows.size() < height; ++i) {
      auto spans = left_edge("│ ");
      std::string text(lines[i]);
      const std::size_t len = count_lead_bytes(text);
      // Short lines are padded with spaces so the right border lands in the same column on every
      // row. Lines as long as text_width or longer get no padding.
      if (len < text_width) text.append(text_width - len, ' ');
      spans.push_back({std::move(text), Style::fg_only(t.text_secondary)});
      spans.push_back({"│", border});
      rows.emplace_back(std::move(spans));
    }
    // The bottom border is drawn only when the clip left a row for it after the text rows.
    if (rows.size() < height) {
      const std::string label = " " + Annotation::format_time(a.created_at) + " ";
      // Dashes before the label, chosen so that label plus "─┘" ends at the right edge. With d =
      // 17 and a 7-byte label, f = 9, and 9 + 7 + 1 fills the 17 columns. The label's length is
      // taken in bytes.
      const std::size_t f = d > label.size() + 1 ? d - (label.size() + 1) : 0;
      auto spans = left_edge("└");
      spans.back().text += dashes(f);
      spans.push_back({label, Style::fg_only(t.text_muted)});
      spans.push_back({"─┘", border});
      rows.emplace_back(std::move(spans));
    }
    term::Paragraph p;
    p.lines = std::move(rows);
    p.style = base;
    p.render(buf, rect);
    // The hit area is the drawn rectangle, already cut to the available rows.
    hits.push_back(AnnotationHitArea{a.id, rect});
    return;
  }

  AnnotationEditor& editor = *std::get<AnnotationEditor*>(slot.content);
  const std::size_t text_lines_n = std::max<std::size_t>(editor.text_area.lines().size(), 3);
  const uint16_t h = static_cast<uint16_t>(std::min(text_lines_n + 3, available));
  const term::Rect r{at.x, top_row, width, h};
  // Stored before the size check, so the caller gets the editor's rectangle even when it is too
  // small to draw.
  editor_area = r;
  // The smallest drawable editor needs a top border, one text row, a bottom border and a hint row.
  // Its width must fit the three-column left edge, one text column and the right border.
  if (h < 4 || width < 5) return;
  term::clear_area(buf, r);
  // width - 3 dashes sit between the two-column left edge and the closing corner.
  const std::string rule = dashes(width - 3u);
  auto draw_row = [&](uint16_t y, uint16_t x, uint16_t w, std::vector<Span> spans) {
    term::Paragraph p;
    p.lines.emplace_back(std::move(spans));
    p.style = base;
    p.render(buf, term::Rect{x, y, w, 1});
  };
  auto top_spans = left_edge("┌");
  top_spans.back().text += rule + "┐";
  draw_row(top_row, r.x, width, std::move(top_spans));
  // Side rows run from 1 to h - 3, because row h - 2 is the bottom border and h - 1 the hint. Only
  // the edges are drawn here; the middle is left to the text area.
  for (uint16_t row = 1; row + 2 < h; ++row) {
    draw_row(static_cast<uint16_t>(top_row + row), r.x, 3, left_edge("│ "));
    draw_row(static_cast<uint16_t>(top_row + row), static_cast<uint16_t>(r.x + width - 1), 1, {{"│", border}});
  }
  // Text area rectangle: columns from x + 3 up to the right border, rows between the borders. For
  // example, h = 6 gives 3 text rows.
  const term::Rect inner{static_cast<uint16_t>(r.x + 3), static_cast<uint16_t>(top_row + 1),
                         static_cast<uint16_t>(width - 4), static_cast<uint16_t>(h - 3)};
  term::clear_area(buf, inner);
  Style text_style = base;
  text_style.fg = t.text_primary;
  Style cursor_style;
  // The cursor is drawn in inverted colors: background color on primary text color.
  cursor_style.fg = t.background;
  cursor_style.bg = t.text_primary;
  editor.text_area.render(buf, inner, text_style, cursor_style);
  auto bottom = left_edge("└");
  bottom.back().text += rule + "┘";
  draw_row(static_cast<uint16_t>(top_row + h - 2), r.x, width, std::move(bottom));
  // The hint is right-aligned on the last row, and its final space uses the theme background
  // rather than the box background.
  Line hint({{"Enter", Style::fg_only(t.text_secondary)},
             {" save", Style::fg_only(t.border_unfocused)},
             {" . ", Style::fg_only(t.border_unfocused)},
             {"Esc", Style::fg_only(t.text_secondary)},
             {" cancel", Style::fg_only(t.border_unfocused)},
             {" ", Style{.bg = t.background}}});
  hint.alignment = term::Alignment::Right;
  term::Paragraph p;
  p.lines.push_back(std::move(hint));
  p.style = base;
  p.render(buf, term::Rect{r.x, static_cast<uint16_t>(top_row + h - 1), width, 1});
}

}  // namespace ombrel_cli::render
