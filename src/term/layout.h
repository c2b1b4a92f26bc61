// Screen rectangles and the splitting of one into rows or columns.
//
// Geometry is unsigned 16-bit: sums stop at 65535 and differences that
// would be negative are 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ombrel_cli::term {

// a + b, stopping at 65535.
constexpr uint16_t sat_add(uint16_t a, uint16_t b) {
  const unsigned s = static_cast<unsigned>(a) + b;
  return s > 65535u ? 65535 : static_cast<uint16_t>(s);
}
// a - b, stopping at 0.
constexpr uint16_t sat_sub(uint16_t a, uint16_t b) { return a > b ? static_cast<uint16_t>(a - b) : 0; }

struct Rect {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;

  constexpr uint16_t left() const { return x; }
  constexpr uint16_t top() const { return y; }
  constexpr uint16_t right() const { return sat_add(x, width); }    // one past the last column
  constexpr uint16_t bottom() const { return sat_add(y, height); }  // one past the last row
  constexpr bool empty() const { return width == 0 || height == 0; }
  constexpr bool contains(uint16_t col, uint16_t row) const {
    return col >= x && col < right() && row >= y && row < bottom();
  }
  // The part of this rectangle inside `other` (empty when they do not meet).
  Rect intersection(const Rect& other) const;
  // This rectangle shrunk by `h` columns on each side and `v` rows on top
  // and bottom.
  Rect inner(uint16_t h, uint16_t v) const;

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class Direction { Vertical, Horizontal };

// What one part of a split asks for.
struct Constraint {
  enum class Kind { Length, Min, Percentage };
  Kind kind = Kind::Length;
  uint16_t value = 0;

  static constexpr Constraint length(uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(uint16_t n) { return {Kind::Min, n}; }
  static constexpr Constraint percentage(uint16_t p) { return {Kind::Percentage, p}; }
};

// Splits `area` into consecutive parts along `direction` (Vertical: rows
// from the top; Horizontal: columns from the left), one per constraint:
//   - Length(n) takes n cells, Percentage(p) p% of the whole (rounded down);
//     these are served first, in order, each limited to what is left;
//   - Min(n) takes n cells, limited to what is left, and the Min parts then
//     share the rest equally (the last one takes the odd cells);
//   - without a Min part, the last part takes what is left over.
// Parts never overlap and never leave `area`.
std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints);

}  // namespace ombrel_cli::term
