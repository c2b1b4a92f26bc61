// A screen's worth of cells, and what to write to turn one into another.
//
// Each cell holds one grapheme cluster and its style. A wide cluster (two
// columns) sits in its first cell; the cell after it holds the empty
// symbol and is never written on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/layout.h"
#include "term/style.h"

namespace ombrel_cli::term {

struct Cell {
  std::string symbol = " ";  // "" for the second column of a wide cluster
  CellStyle style{};

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Buffer {
 public:
  Buffer() = default;
  // Blank cells (spaces, default colours) covering `area`.
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  // The cell at an absolute position, which must lie in area().
  Cell& at(uint16_t x, uint16_t y);
  const Cell& at(uint16_t x, uint16_t y) const;

  // Writes `text` on row y from column x on, cluster by cluster, in `style`
  // laid over each cell's own, stopping before the first cluster that would
  // pass column x + max_width or the buffer's right edge (a wide cluster
  // that does not fit whole is not written). Control characters are left
  // out. Returns the column after the last cluster written.
  uint16_t set_string(uint16_t x, uint16_t y, std::string_view text, const Style& style,
                      uint16_t max_width = 65535);
  // Lays `style` over every cell of `r` (clipped to the buffer).
  void set_style(const Rect& r, const Style& style);
  // Blank cells with default colours over `r` (clipped to the buffer).
  void clear(const Rect& r);
  // Every cell blank again.
  void reset();

  friend bool operator==(const Buffer&, const Buffer&) = default;

 private:
  Rect area_{};
  std::vector<Cell> cells_;
};

// The bytes that turn a screen showing `previous` into one showing `next`:
// for each run of changed cells, a cursor move (CSI row;col H, 1-based)
// unless the cursor is already there, an SGR sequence (see append_sgr) when
// the style differs from the last one written, then the symbols. Ends with
// ESC "[0m" when anything was written. When the two buffers differ in area,
// every cell of `next` counts as changed.
std::string frame_diff(const Buffer& previous, const Buffer& next);

}  // namespace ombrel_cli::term
