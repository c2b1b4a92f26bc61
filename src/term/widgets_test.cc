/*
 * Tests the layout split and the Block and Paragraph widgets by drawing into small buffers at the
 * origin and comparing each row's symbols, collected by rows(), with expected strings; the style
 * test reads single cells instead.
 */
#include "term/widgets.h"

#include <gtest/gtest.h>

namespace ombrel_cli::term {
namespace {

// Joins each cell's symbol from the top row down to bottom(), so box characters appear in a row as
// their multi-byte text.
std::vector<std::string> rows(const Buffer& buf) {
  std::vector<std::string> out;
  for (uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) {
    std::string row;
    for (uint16_t x = buf.area().x; x < buf.area().right(); ++x) row += buf.at(x, y).symbol;
    out.push_back(row);
  }
  return out;
}

TEST(Split, ServesLengthsAndPercentagesThenSharesTheRest) {
  const Rect area{0, 0, 100, 10};
  // Lengths are served first, 1 row each, so the Min(0) part between them gets the other 8 rows
  // and the last part starts at y 9.
  const Constraint c1[] = {Constraint::length(1), Constraint::min(0), Constraint::length(1)};
  EXPECT_EQ(split(area, Direction::Vertical, c1),
            (std::vector<Rect>{{0, 0, 100, 1}, {0, 1, 100, 8}, {0, 9, 100, 1}}));
  const Constraint c2[] = {Constraint::percentage(30), Constraint::min(10)};
  EXPECT_EQ(split(area, Direction::Horizontal, c2), (std::vector<Rect>{{0, 0, 30, 10}, {30, 0, 70, 10}}));
  const Constraint c3[] = {Constraint::length(3), Constraint::length(3)};
  EXPECT_EQ(split(Rect{5, 5, 10, 2}, Direction::Horizontal, c3),
            (std::vector<Rect>{{5, 5, 3, 2}, {8, 5, 7, 2}}))
      << "without a Min part the last takes what is left";
  // Length 8 leaves 2 of the 10 columns, so Min(5) gets only those 2 and the last part is an empty
  // rect at x 10.
  const Constraint c4[] = {Constraint::length(8), Constraint::min(5), Constraint::min(0)};
  EXPECT_EQ(split(Rect{0, 0, 10, 1}, Direction::Horizontal, c4),
            (std::vector<Rect>{{0, 0, 8, 1}, {8, 0, 2, 1}, {10, 0, 0, 1}}))
      << "too little room: served in order, never beyond the area";
  // Two Min(1) parts share 7 columns as 3 and 4; the odd column goes to the later part.
  const Constraint c5[] = {Constraint::min(1), Constraint::min(1)};
  EXPECT_EQ(split(Rect{0, 0, 7, 1}, Direction::Horizontal, c5), (std::vector<Rect>{{0, 0, 3, 1}, {3, 0, 4, 1}}));
}

TEST(Block, DrawsBordersAndTitle) {
  Buffer buf(Rect{0, 0, 8, 3});
  // Width 8 less both side borders leaves 6 columns, so the seven-column title " Files " loses its
  // last space.
  Block{.borders = kAllBorders, .title = Line::raw(" Files ")}.render(buf, buf.area());
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"┌ Files┐", "│      │", "└──────┘"}));
  Buffer rounded(Rect{0, 0, 4, 3});
  Block{.borders = kAllBorders, .border_type = BorderType::Rounded}.render(rounded, rounded.area());
  EXPECT_EQ(rows(rounded), (std::vector<std::string>{"╭──╮", "│  │", "╰──╯"}));
  Buffer open(Rect{0, 0, 4, 3});
  const Block b{.borders = kTop | kLeft | kBottom, .title = Line::raw("T")};
  b.render(open, open.area());
  EXPECT_EQ(rows(open), (std::vector<std::string>{"┌T──", "│   ", "└───"}));
  // The left border takes column 0 and the top and bottom take rows 0 and 2, leaving 3 by 1 from
  // (1, 1).
  EXPECT_EQ(b.inner(open.area()), (Rect{1, 1, 3, 1}));
}

TEST(Paragraph, WrapsAlignsScrollsAndClips) {
  Buffer buf(Rect{0, 0, 6, 3});
  // At width 6, "one two" (7 columns) and "two three" (9) do not fit, so the line breaks at each
  // space and the spaces are dropped.
  Paragraph{.lines = {Line::raw("one two three")}, .wrap = true}.render(buf, buf.area());
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"one   ", "two   ", "three "}));

  Buffer cut(Rect{0, 0, 6, 2});
  // scroll_x 2 skips "ab" and width 6 clips after "h"; "xy" lies wholly in the skipped columns, so
  // its row stays blank.
  Paragraph{.lines = {Line::raw("abcdefghij"), Line::raw("xy")}, .scroll_x = 2}.render(cut, cut.area());
  EXPECT_EQ(rows(cut), (std::vector<std::string>{"cdefgh", "      "}));

  Buffer scrolled(Rect{0, 0, 4, 1});
  Paragraph{.lines = {Line::raw("a"), Line::raw("b")}, .scroll_y = 1}.render(scrolled, scrolled.area());
  EXPECT_EQ(rows(scrolled), (std::vector<std::string>{"b   "}));

  Buffer aligned(Rect{0, 0, 5, 2});
  Line right = Line::raw("ab");
  right.alignment = Alignment::Right;
  // Centring "x" in 5 columns leaves 2 on each side; the second line's own Right alignment wins
  // over the paragraph's.
  Paragraph{.lines = {Line::raw("x"), right}, .alignment = Alignment::Center}.render(aligned, aligned.area());
  EXPECT_EQ(rows(aligned), (std::vector<std::string>{"  x  ", "   ab"}));

  Buffer word(Rect{0, 0, 3, 2});
  Paragraph{.lines = {Line::raw("abcdef")}, .wrap = true}.render(word, word.area());
  EXPECT_EQ(rows(word), (std::vector<std::string>{"abc", "def"})) << "a word wider than the area is cut";
  // Cut every 3 columns, seven letters make "abc", "def", "g": 3 rows.
  EXPECT_EQ((Paragraph{.lines = {Line::raw("abcdefg")}, .wrap = true}.line_count(3)), 3u);
}

TEST(Paragraph, SpansKeepTheirStylesOverTheParagraphs) {
  Buffer buf(Rect{0, 0, 4, 1});
  // Span "a" keeps its red foreground over the paragraph's blue background; "b" shows only the
  // blue, and cell 3 past the spans is blue because the paragraph style covers the area first.
  Paragraph{.lines = {Line({Span{"a", Style::fg_only(ansi::kRed)}, Span{"b", {}}})},
            .style = Style{}.with_bg(ansi::kBlue)}
      .render(buf, buf.area());
  EXPECT_EQ(buf.at(0, 0).style, (CellStyle{ansi::kRed, ansi::kBlue, 0}));
  EXPECT_EQ(buf.at(1, 0).style, (CellStyle{Color{}, ansi::kBlue, 0}));
  EXPECT_EQ(buf.at(3, 0).style.bg, ansi::kBlue);
}

}  // namespace
}  // namespace ombrel_cli::term
