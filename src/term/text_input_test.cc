/*
 * Tests the single-line and multi-line inputs with synthetic key events and no terminal. They
 * check edits at the cursor, word and line motion, line joining, undo and redo, and that rendering
 * scrolls the cursor into view.
 */
#include <gtest/gtest.h>

#include "term/line_input.h"
#include "term/text_area.h"

namespace ombrel_cli::term {
namespace {

using K = KeyEvent;

TEST(LineInput, EditsAtTheCursor) {
  LineInput in;
  // Non-ASCII letters check that the cursor moves by whole characters rather than bytes.
  for (char32_t c : std::u32string(U"héllo wörld")) ASSERT_TRUE(in.handle_key(K::character(c)));
  EXPECT_EQ(in.text(), "héllo wörld");
  in.handle_key(K::key(KeyCode::Left));
  in.handle_key(K::key(KeyCode::Backspace));
  EXPECT_EQ(in.text(), "héllo wörd");
  in.handle_key(K::character(U'w', kControl));
  EXPECT_EQ(in.text(), "héllo d");
  in.handle_key(K::key(KeyCode::Home));
  in.handle_key(K::key(KeyCode::Delete));
  EXPECT_EQ(in.text(), "éllo d");
  EXPECT_EQ(in.cursor(), 0u);
  in.handle_key(K::character(U'e', kControl));
  // cursor_column counts display columns: "éllo d" is six columns but seven bytes.
  EXPECT_EQ(in.cursor_column(), 6u);
  in.handle_key(K::key(KeyCode::Left, kControl));
  in.handle_key(K::character(U'k', kControl));
  EXPECT_EQ(in.text(), "éllo ");
  in.handle_key(K::character(U'u', kControl));
  EXPECT_EQ(in.text(), "");
  // Keys the input does not use return false so the caller can act on them.
  EXPECT_FALSE(in.handle_key(K::key(KeyCode::Enter)));
  EXPECT_FALSE(in.handle_key(K::character(U'x', kControl)));
}

TEST(TextArea, EditsLinesWithWordAndLineMotion) {
  TextArea area;
  area.insert_str("first line\nsecond");
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"first line", "second"}));
  EXPECT_EQ(area.cursor_row(), 1u);
  area.handle_key(K::key(KeyCode::Up));
  // The cursor was at byte 6 after "second". Moving up keeps column 6, which lands just before
  // "line".
  EXPECT_EQ(area.cursor_col(), 6u) << "the column is kept over vertical moves";
  area.handle_key(K::key(KeyCode::Left, kControl));
  EXPECT_EQ(area.cursor_col(), 0u);
  area.handle_key(K::key(KeyCode::Right, kControl));
  EXPECT_EQ(area.cursor_col(), 6u);
  area.handle_key(K::key(KeyCode::End));
  area.handle_key(K::key(KeyCode::Delete));  // joins the next line
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"first linesecond"}));
  area.handle_key(K::key(KeyCode::Enter));
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"first line", "second"}));
  // Enter left the cursor at the start of the second line, so Backspace joins the two lines again.
  area.handle_key(K::key(KeyCode::Backspace));  // at a line start: joins
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"first linesecond"}));
  area.handle_key(K::character(U'w', kControl));
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"first second"}));
}

TEST(TextArea, UndoesAndRedoes) {
  TextArea area;
  area.insert_str("abc");
  area.handle_key(K::key(KeyCode::Backspace));
  area.insert_newline();
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"ab", ""}));
  // Each Control+z restores the state before one edit: first the newline, then the Backspace.
  area.handle_key(K::character(U'z', kControl));
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"ab"}));
  area.handle_key(K::character(U'z', kControl));
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"abc"}));
  area.handle_key(K::character(U'y', kControl));
  EXPECT_EQ(area.lines(), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(area.cursor_col(), 2u);
  area.insert_str("x");  // a new edit drops what could be redone
  EXPECT_FALSE(area.redo());
}

TEST(TextArea, DrawsWithTheCursorInView) {
  TextArea area(std::vector<std::string>{"one", "two", "three"});
  area.move_to_end();
  Buffer buf(Rect{0, 0, 8, 2});
  area.render(buf, buf.area(), Style{}, Style{}.with_bg(ansi::kWhite));
  // The area is two rows high and the cursor is on row 2, so the view starts at row 1, which is
  // "two".
  EXPECT_EQ(buf.at(1, 0).symbol, "w") << "scrolled down to keep the last row in view";
  EXPECT_EQ(buf.at(1, 1).symbol, "h");
  // "three" ends at column 5, so the cursor cell is column 5 of the second drawn row.
  EXPECT_EQ(buf.at(5, 1).style.bg, ansi::kWhite) << "the cursor after the last character";
  Buffer narrow(Rect{0, 0, 4, 1});
  area.render(narrow, narrow.area(), Style{}, Style{});
  EXPECT_EQ(narrow.at(0, 0).symbol, "r") << "scrolled right to keep the cursor column in view";
}

}  // namespace
}  // namespace ombrel_cli::term
