/*
 * Keeps a row-major grid of cells for one screen area and computes the escape bytes that turn one
 * grid into another. set_string cuts text into grapheme clusters and keeps the wide-cluster rule,
 * in which the column after a wide cluster holds the empty symbol. frame_diff relies on that rule
 * to write each cluster once, skipping columns it covers.
 */
#include "term/buffer.h"

#include <fmt/format.h>

#include <optional>

#include "term/graphemes.h"

namespace ombrel_cli::term {

// The width is widened to size_t before multiplying, because two uint16_t values are promoted to
// int, and 65535 × 65535 would overflow it.
Buffer::Buffer(Rect area) : area_(area), cells_(static_cast<size_t>(area.width) * area.height) {}

Cell& Buffer::at(uint16_t x, uint16_t y) {
  // Positions are absolute, so the area origin is subtracted first. For example, with area x=2,
  // y=1, width=5, at(4,3) is index (3−1)×5 + (4−2) = 12. There is no bounds check.
  return cells_[static_cast<size_t>(y - area_.y) * area_.width + (x - area_.x)];
}

const Cell& Buffer::at(uint16_t x, uint16_t y) const {
  return cells_[static_cast<size_t>(y - area_.y) * area_.width + (x - area_.x)];
}

uint16_t Buffer::set_string(uint16_t x, uint16_t y, std::string_view text, const Style& style, uint16_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
  // Computed in unsigned because x + max_width can exceed 65535, since the default max_width is
  // 65535 itself.
  const unsigned limit = std::min<unsigned>(area_.right(), static_cast<unsigned>(x) + max_width);
  unsigned col = x;
  for (const Grapheme& g : graphemes(text)) {
    // A cluster that would cross the limit stops the whole write, so a wide cluster is never
    // split; if x is at or beyond the right edge, nothing is written and x is returned.
    if (col + g.width > limit) break;
    // Half of a wide cluster cannot stay on screen: the other half becomes
    // a blank.
    if (col > area_.x && at(static_cast<uint16_t>(col), y).symbol.empty()) at(static_cast<uint16_t>(col - 1), y).symbol = " ";
    const unsigned after = col + g.width;
    // Writing over the first half of an old wide cluster would leave its second half empty, which
    // would orphan it, so that half is blanked. For example, "界" at columns 2–3 overwritten by "y"
    // at column 2 leaves column 3 as " ".
    if (after < area_.right() && at(static_cast<uint16_t>(after), y).symbol.empty()) at(static_cast<uint16_t>(after), y).symbol = " ";
    Cell& cell = at(static_cast<uint16_t>(col), y);
    cell.symbol.assign(g.text);
    cell.style = style.apply_to(cell.style);
    for (unsigned i = 1; i < g.width; ++i) {
      Cell& hidden = at(static_cast<uint16_t>(col + i), y);
      hidden.symbol.clear();
      hidden.style = style.apply_to(hidden.style);
    }
    col += g.width;
  }
  // Fits in uint16_t because col never passes limit, which is at most area_.right().
  return static_cast<uint16_t>(col);
}

void Buffer::set_style(const Rect& r, const Style& style) {
  // Clipping first keeps at() within the area, whatever rectangle the caller passes.
  const Rect clip = r.intersection(area_);
  for (uint16_t row = clip.y; row < clip.bottom(); ++row) {
    for (uint16_t col = clip.x; col < clip.right(); ++col) {
      Cell& cell = at(col, row);
      cell.style = style.apply_to(cell.style);
    }
  }
}

void Buffer::clear(const Rect& r) {
  const Rect clip = r.intersection(area_);
  for (uint16_t row = clip.y; row < clip.bottom(); ++row) {
    for (uint16_t col = clip.x; col < clip.right(); ++col) at(col, row) = Cell{};
  }
}

void Buffer::reset() {
  for (Cell& c : cells_) c = Cell{};
}

std::string frame_diff(const Buffer& previous, const Buffer& next) {
  std::string out;
  // A size change, including a default empty previous buffer, forces a full redraw; `changed` then
  // short-circuits, so `previous` is never indexed with positions outside its area.
  const bool full = previous.area() != next.area();
  const Rect& area = next.area();
  // Empty until the first write, so the first cell written always carries an SGR sequence, even in
  // the default style.
  std::optional<CellStyle> written_style;
  // Where the terminal's cursor stands after what was written so far.
  unsigned cursor_x = 0, cursor_y = 0;
  bool cursor_known = false;
  for (uint16_t y = area.y; y < area.bottom(); ++y) {
    // Columns still covered by a wide cluster written (or kept) just before.
    unsigned skip = 0;
    for (uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& cell = next.at(x, y);
      const bool changed = full || previous.at(x, y) != cell;
      if (skip > 0) {  // the second column of a wide cluster just written
        --skip;
        continue;
      }
      // An empty cell not consumed by `skip` is the second half of a wide cluster that was not
      // rewritten, so the terminal already shows it.
      if (cell.symbol.empty()) continue;  // covered by a cluster left of the area
      const unsigned width = text_width(cell.symbol) >= 2 ? 2 : 1;
      // A wide cluster is written again when either of its columns changed.
      bool dirty = changed;
      // Only reached when the areas match, so previous.at is in range. If only the second column
      // differs, the whole cluster is rewritten from its first column.
      if (!dirty && width == 2 && x + 1 < area.right()) dirty = previous.at(x + 1, y) != next.at(x + 1, y);
      if (!dirty) continue;
      // Consecutive dirty cells need no move, since writing a cluster leaves the terminal cursor
      // right after it; a gap or a new row forces one.
      if (!cursor_known || cursor_x != x || cursor_y != y) {
        fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1);
      }
      if (written_style != cell.style) {
        append_sgr(out, cell.style);
        written_style = cell.style;
      }
      out += cell.symbol;
      cursor_x = x + width;
      cursor_y = y;
      cursor_known = true;
      // Makes the loop skip the column a wide cluster just wrote, whatever that column holds in
      // either buffer.
      skip = width - 1;
    }
  }
  // Restores default attributes so the style of the last cell does not carry over into later
  // terminal output.
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace ombrel_cli::term
