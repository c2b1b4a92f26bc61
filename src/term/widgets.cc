/*
 * Draws the paragraph and bordered block widgets into a Buffer. A paragraph's lines are split into
 * grapheme clusters that carry their span styles. When wrap is set, the clusters are word-wrapped
 * greedily to the area width. Rows are then drawn one by one, with alignment offsets and skipping
 * by scroll_y and scroll_x. A block draws box-drawing borders and a title, and inner gives the
 * area inside the borders, which Paragraph draws into after rendering its block.
 */
#include "term/widgets.h"

#include <algorithm>

#include "term/graphemes.h"

namespace ombrel_cli::term {
namespace {

// One cluster of a line with its style.
struct StyledCluster {
  std::string_view text;
  uint8_t width;
  Style style;
};

using Row = std::vector<StyledCluster>;

// Each cluster carries its span's style patched over `base`.
std::vector<StyledCluster> clusters_of(const Line& line, const Style& base) {
  std::vector<StyledCluster> out;
  for (const Span& span : line.spans) {
    const Style style = base.patched(span.style);
    for (const Grapheme& g : graphemes(span.text)) out.push_back({g.text, g.width, style});
  }
  return out;
}

size_t row_width(const Row& row) {
  size_t w = 0;
  for (const auto& c : row) w += c.width;
  return w;
}

// Only a plain ASCII space separates words for wrapping; other white space counts as part of a
// word.
bool is_space(const StyledCluster& c) { return c.text == " "; }

// Greedy word wrap of one line's clusters to `width` columns.
std::vector<Row> wrap_line(const std::vector<StyledCluster>& clusters, size_t width, bool trim) {
  std::vector<Row> rows;
  Row row;
  size_t used = 0;
  size_t i = 0;
  bool at_line_start = true;
  while (i < clusters.size()) {
    const bool space = is_space(clusters[i]);
    size_t j = i, token_width = 0;
    while (j < clusters.size() && is_space(clusters[j]) == space) token_width += clusters[j++].width;
    if (space) {
      // A run of spaces stays on the row when it fits, when it is at the start of the source line,
      // or when trim is off. A space that overflows starts a new row, and with trim the rest of
      // the run is dropped.
      if (used + token_width <= width || at_line_start || !trim) {
        for (size_t k = i; k < j; ++k) {
          if (used + clusters[k].width > width) {
            rows.push_back(std::move(row));
            row.clear();
            used = 0;
            if (trim) break;
          }
          row.push_back(clusters[k]);
          used += clusters[k].width;
        }
      } else {
        rows.push_back(std::move(row));  // a space at the wrap point is dropped
        row.clear();
        used = 0;
      }
    } else {
      // A word that does not fit after what is already on the row starts a new row. With trim,
      // trailing spaces are removed from the row it leaves, so "ab cd" at width 3 gives "ab" and
      // "cd".
      if (used > 0 && used + token_width > width) {
        if (trim) {
          while (!row.empty() && is_space(row.back())) {
            used -= row.back().width;
            row.pop_back();
          }
        }
        rows.push_back(std::move(row));
        row.clear();
        used = 0;
      }
      for (size_t k = i; k < j; ++k) {
        // A word wider than the whole width is broken at cluster boundaries. A single cluster
        // wider than the width still goes alone on a row, because used is zero.
        if (used + clusters[k].width > width && used > 0) {
          rows.push_back(std::move(row));
          row.clear();
          used = 0;
        }
        row.push_back(clusters[k]);
        used += clusters[k].width;
      }
    }
    at_line_start = false;
    i = j;
  }
  // The last row is always pushed, so an empty line still yields one empty row.
  rows.push_back(std::move(row));
  return rows;
}

struct LaidRow {
  Row clusters;
  Alignment alignment;
};

std::vector<LaidRow> lay_out(const Paragraph& p, uint16_t width) {
  std::vector<LaidRow> rows;
  for (const Line& line : p.lines) {
    // A line's own alignment overrides the paragraph's.
    const Alignment a = line.alignment.value_or(p.alignment);
    auto clusters = clusters_of(line, Style{});
    // With wrap off, or width zero, each source line becomes exactly one row, which may be wider
    // than the area.
    if (p.wrap && width > 0) {
      for (Row& r : wrap_line(clusters, width, p.trim)) rows.push_back({std::move(r), a});
    } else {
      rows.push_back({std::move(clusters), a});
    }
  }
  return rows;
}

}  // namespace

size_t Line::width() const {
  size_t w = 0;
  for (const Span& s : spans) w += text_width(s.text);
  return w;
}

Rect Block::inner(const Rect& area) const {
  Rect r = area;
  if (borders & kLeft) {
    // Each border takes one column or row. Saturating arithmetic makes a rectangle narrower than
    // its borders shrink to empty instead of wrapping around.
    r.x = sat_add(r.x, std::min<uint16_t>(1, r.width));
    r.width = sat_sub(r.width, 1);
  }
  if (borders & kTop) {
    r.y = sat_add(r.y, std::min<uint16_t>(1, r.height));
    r.height = sat_sub(r.height, 1);
  }
  if (borders & kRight) r.width = sat_sub(r.width, 1);
  if (borders & kBottom) r.height = sat_sub(r.height, 1);
  return r;
}

void Block::render(Buffer& buf, const Rect& area_in) const {
  // After this check the area is non-empty, so last_x and last_y cannot underflow.
  const Rect area = area_in.intersection(buf.area());
  if (area.empty()) return;
  buf.set_style(area, style);
  const bool rounded = border_type == BorderType::Rounded;
  const char* h = "─";
  const char* v = "│";
  const uint16_t last_x = static_cast<uint16_t>(area.right() - 1), last_y = static_cast<uint16_t>(area.bottom() - 1);
  const Style bs = style.patched(border_style);
  if (borders & kTop) {
    for (uint16_t x = area.x; x <= last_x; ++x) buf.set_string(x, area.y, h, bs);
  }
  if (borders & kBottom) {
    for (uint16_t x = area.x; x <= last_x; ++x) buf.set_string(x, last_y, h, bs);
  }
  if (borders & kLeft) {
    for (uint16_t y = area.y; y <= last_y; ++y) buf.set_string(area.x, y, v, bs);
  }
  if (borders & kRight) {
    for (uint16_t y = area.y; y <= last_y; ++y) buf.set_string(last_x, y, v, bs);
  }
  // Corners are drawn after the edges, overwriting the straight pieces where two borders meet.
  if ((borders & kTop) && (borders & kLeft)) buf.set_string(area.x, area.y, rounded ? "╭" : "┌", bs);
  if ((borders & kTop) && (borders & kRight)) buf.set_string(last_x, area.y, rounded ? "╮" : "┐", bs);
  if ((borders & kBottom) && (borders & kLeft)) buf.set_string(area.x, last_y, rounded ? "╰" : "└", bs);
  if ((borders & kBottom) && (borders & kRight)) buf.set_string(last_x, last_y, rounded ? "╯" : "┘", bs);
  if (title) {
    // The title starts one cell in from the left edge, and its room is the width minus the side
    // borders. Each span is limited to what is left of that room.
    uint16_t room = area.width;
    if (borders & kLeft) room = sat_sub(room, 1);
    if (borders & kRight) room = sat_sub(room, 1);
    uint16_t x = sat_add(area.x, 1);
    for (const Span& span : title->spans) {
      const uint16_t used = sat_sub(x, sat_add(area.x, 1));
      if (used >= room) break;
      x = buf.set_string(x, area.y, span.text, style.patched(span.style), static_cast<uint16_t>(room - used));
    }
  }
}

void Paragraph::render(Buffer& buf, const Rect& area_in) const {
  Rect area = area_in.intersection(buf.area());
  buf.set_style(area, style);
  if (block) {
    block->render(buf, area);
    // The content goes inside the borders, after the block has drawn over the whole area.
    area = block->inner(area);
  }
  if (area.empty()) return;
  const auto rows = lay_out(*this, area.width);
  // Rows before scroll_y are skipped, and at most area.height rows are drawn.
  for (size_t i = scroll_y; i < rows.size() && i - scroll_y < area.height; ++i) {
    const uint16_t y = static_cast<uint16_t>(area.y + (i - scroll_y));
    const LaidRow& row = rows[i];
    const size_t width = row_width(row.clusters);
    size_t offset = 0;
    // Centering uses integer halves: width 5 in 10 columns gives offset 2. Rows as wide as the
    // area, or wider, get no offset.
    if (row.alignment == Alignment::Center && width < area.width) offset = (area.width - width) / 2;
    if (row.alignment == Alignment::Right && width < area.width) offset = area.width - width;
    // Columns before scroll_x are skipped; a wide cluster cut by the edge
    // is left out.
    size_t col = 0;
    for (const StyledCluster& c : row.clusters) {
      const size_t start = col;
      col += c.width;
      if (start < scroll_x) continue;
      const size_t x = offset + (start - scroll_x);
      if (x + c.width > area.width) break;
      buf.set_string(static_cast<uint16_t>(area.x + x), y, c.text, style.patched(c.style));
    }
  }
}

// Counts rows using the same layout as render, at the given width. A block's borders are not
// subtracted here.
size_t Paragraph::line_count(uint16_t width) const { return lay_out(*this, width).size(); }

void clear_area(Buffer& buf, const Rect& area) { buf.clear(area); }

}  // namespace ombrel_cli::term
