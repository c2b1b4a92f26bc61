// Drawing into a Buffer: bordered blocks, paragraphs of styled text, and
// clearing an area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "term/buffer.h"
#include "term/layout.h"
#include "term/style.h"

namespace ombrel_cli::term {

// A piece of text in one style.
struct Span {
  std::string text;
  Style style{};
};

enum class Alignment : uint8_t { Left, Center, Right };

// One line of spans; its own alignment, when given, wins over the
// paragraph's.
struct Line {
  std::vector<Span> spans;
  std::optional<Alignment> alignment{};

  Line() = default;
  Line(std::vector<Span> s) : spans(std::move(s)) {}  // NOLINT: a line is its spans
  static Line raw(std::string text, Style style = {}) { return Line({Span{std::move(text), style}}); }
  // Columns the line takes.
  size_t width() const;
};

// Which sides of a block have a border.
enum Borders : uint8_t {
  kNoBorders = 0,
  kTop = 1,
  kRight = 2,
  kBottom = 4,
  kLeft = 8,
  kAllBorders = 15,
};

enum class BorderType : uint8_t { Plain, Rounded };

// A frame around an area: any set of sides, plain (┌ ┐ └ ┘) or rounded
// (╭ ╮ ╰ ╯) corners with ─ and │ lines, and a title written on the top
// border from column x + 1 (cut to the block's width less 2 when there are
// side borders).
struct Block {
  uint8_t borders = kNoBorders;
  BorderType border_type = BorderType::Plain;
  Style border_style{};
  Style style{};  // laid over the whole area before the borders
  std::optional<Line> title{};

  // The area inside the borders.
  Rect inner(const Rect& area) const;
  void render(Buffer& buf, const Rect& area) const;
};

// Styled lines drawn into an area, clipped to it.
//   - wrap: lines longer than the width continue on the next row, broken at
//     spaces where possible (a word wider than the area is cut between
//     clusters); spaces at a wrap point are dropped unless `trim` is false,
//     and leading spaces of a line are kept;
//   - scroll_y rows (after wrapping) and scroll_x columns (without
//     wrapping) are skipped at the top and left;
//   - alignment places each row inside the width.
struct Paragraph {
  std::vector<Line> lines;
  Style style{};  // laid over the whole area first, and under every span
  Alignment alignment = Alignment::Left;
  bool wrap = false;
  bool trim = true;
  uint16_t scroll_y = 0;
  uint16_t scroll_x = 0;
  std::optional<Block> block{};

  void render(Buffer& buf, const Rect& area) const;
  // Rows the paragraph takes at `width` (after wrapping when it wraps).
  size_t line_count(uint16_t width) const;
};

// Blanks `area` (spaces, default colours): the first step of drawing a popup
// over what is below it.
void clear_area(Buffer& buf, const Rect& area);

}  // namespace ombrel_cli::term
