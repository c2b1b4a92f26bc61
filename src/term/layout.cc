/*
 * Implements the rectangle clipping and shrinking and the splitting of an area into consecutive
 * rows or columns, all in saturating 16-bit cell arithmetic.
 */
#include "term/layout.h"

#include <algorithm>

namespace ombrel_cli::term {

Rect Rect::intersection(const Rect& other) const {
  const uint16_t x0 = std::max(x, other.x), y0 = std::max(y, other.y);
  const uint16_t x1 = std::min(right(), other.right()), y1 = std::min(bottom(), other.bottom());
  // Disjoint rectangles give a zero-sized rectangle at (x0, y0), not at the origin; {0,0,10,5} and
  // {8,3,10,10} meet as {8,3,2,2}.
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)};
}

Rect Rect::inner(uint16_t h, uint16_t v) const {
  const uint16_t w = sat_sub(width, sat_add(h, h)), hh = sat_sub(height, sat_add(v, v));
  // The origin moves by at most the width or height, so an over-shrunk rectangle stays at its far
  // edge; {2,1,10,4}.inner(3,1) is {5,2,4,2}.
  return Rect{sat_add(x, std::min(h, width)), sat_add(y, std::min(v, height)), w, hh};
}

std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints) {
  const uint16_t total = direction == Direction::Vertical ? area.height : area.width;
  std::vector<uint16_t> sizes(constraints.size(), 0);
  uint16_t left = total;
  size_t min_parts = 0;
  for (size_t i = 0; i < constraints.size(); ++i) {
    const Constraint& c = constraints[i];
    uint16_t want = c.value;
    if (c.kind == Constraint::Kind::Percentage) {
      // The product is taken in unsigned so it cannot overflow 16 bits. p is capped at 100 and
      // applied to the whole, not to what is left.
      want = static_cast<uint16_t>(static_cast<unsigned>(total) * std::min<unsigned>(c.value, 100) / 100);
    }
    if (c.kind == Constraint::Kind::Min) ++min_parts;
    sizes[i] = std::min(want, left);
    left = static_cast<uint16_t>(left - sizes[i]);
  }
  if (!constraints.empty()) {
    if (min_parts > 0) {
      const uint16_t share = static_cast<uint16_t>(left / min_parts);
      size_t seen = 0;
      for (size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::Min) continue;
        ++seen;
        // The last Min part also takes the remainder. On a width of 10 with Length(3), Min(1),
        // Min(1), 5 cells are left and share is 2, so the sizes become 3, 3 and 4.
        sizes[i] = static_cast<uint16_t>(sizes[i] + (seen == min_parts ? left - share * (min_parts - 1) : share));
      }
    } else {
      sizes.back() = static_cast<uint16_t>(sizes.back() + left);
    }
  }
  std::vector<Rect> parts;
  parts.reserve(sizes.size());
  uint16_t offset = 0;
  for (uint16_t size : sizes) {
    if (direction == Direction::Vertical) {
      parts.push_back(Rect{area.x, sat_add(area.y, offset), area.width, size});
    } else {
      parts.push_back(Rect{sat_add(area.x, offset), area.y, size, area.height});
    }
    offset = static_cast<uint16_t>(offset + size);
  }
  return parts;
}

}  // namespace ombrel_cli::term
