/*
 * Tests the cell buffer and frame_diff. It checks grapheme clustering, wide-character placement
 * and clipping, the blanking of orphaned halves, and style layering, and uses a case table of
 * before and after buffers to pin down the exact escape bytes frame_diff emits.
 */
#include "term/buffer.h"

#include <gtest/gtest.h>

#include "term/widgets.h"

namespace ombrel_cli::term {
namespace {

// The symbols of one row, "" cells shown as "·".
std::string row_text(const Buffer& buf, uint16_t y) {
  std::string out;
  for (uint16_t x = buf.area().x; x < buf.area().right(); ++x) {
    const std::string& s = buf.at(x, y).symbol;
    // A "·" makes the empty second column of a wide cluster visible, since it would otherwise
    // vanish from the string.
    out += s.empty() ? "·" : s;
  }
  return out;
}

TEST(Buffer, WritesClustersWideCharactersAndClipsAtTheEdge) {
  Buffer buf(Rect{0, 0, 6, 1});
  // "a" takes column 0, "界" takes columns 1–2, and "e" with its combining accent forms one cluster
  // in column 3, so the next free column is 4.
  EXPECT_EQ(buf.set_string(0, 0, "a界e\u0301", Style{}), 4);
  EXPECT_EQ(row_text(buf, 0), "a界·e\u0301  ");
  EXPECT_EQ(buf.at(3, 0).symbol, "e\u0301") << "a combining mark joins its base";
  // A wide cluster that does not fit whole is not written.
  Buffer narrow(Rect{0, 0, 2, 1});
  // At column 1 of a two-column buffer, "界" would end at column 3 > 2, so nothing is written and
  // the returned column stays 1.
  EXPECT_EQ(narrow.set_string(1, 0, "界", Style{}), 1);
  EXPECT_EQ(row_text(narrow, 0), "  ");
  // Control characters never reach a cell.
  Buffer ctl(Rect{0, 0, 4, 1});
  ctl.set_string(0, 0, "a\x1b[2Jb", Style{});
  // The escape byte is dropped, the rest of the sequence remains printable text, and "b" falls
  // past the fourth column.
  EXPECT_EQ(row_text(ctl, 0), "a[2J");
}

TEST(Buffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "界", Style{});
  buf.set_string(1, 0, "x", Style{});
  // "x" lands on the empty half at column 1, so the orphaned first half at column 0 becomes a
  // blank.
  EXPECT_EQ(row_text(buf, 0), " x  ");
  buf.set_string(2, 0, "界", Style{});
  buf.set_string(2, 0, "y", Style{});
  // "y" overwrites the first half at column 2, so the second half at column 3 becomes a blank.
  EXPECT_EQ(row_text(buf, 0), " xy ");
}

TEST(Buffer, StylesLayOverEachOther) {
  Buffer buf(Rect{0, 0, 3, 1});
  buf.set_style(Rect{0, 0, 3, 1}, Style{}.with_bg(Color::hex(0x112233)));
  buf.set_string(0, 0, "ab", Style::fg_only(ansi::kRed).with(kBold));
  // The background from set_style stays under the foreground and bold that set_string lays on top.
  EXPECT_EQ(buf.at(0, 0).style, (CellStyle{ansi::kRed, Color::hex(0x112233), kBold}));
  // Column 2 is not written, so it keeps only the background.
  EXPECT_EQ(buf.at(2, 0).style, (CellStyle{Color{}, Color::hex(0x112233), kNoModifier}));
}

// One frame_diff case: the same area painted by `before` and `after`, and the exact bytes
// expected.
struct FlushCase {
  const char* name;
  std::function<void(Buffer&)> before;
  std::function<void(Buffer&)> after;
  std::string expected;
};

TEST(FrameDiff, WritesOnlyTheChangedCells) {
  const Rect area{0, 0, 5, 2};
  const std::vector<FlushCase> cases = {
      {"nothing changed", [](Buffer& b) { b.set_string(0, 0, "hello", Style{}); },
       [](Buffer& b) { b.set_string(0, 0, "hello", Style{}); }, ""},
      {"one cell", [](Buffer&) {}, [](Buffer& b) { b.set_string(2, 1, "x", Style{}); },
       "\x1b[2;3H\x1b[0mx\x1b[0m"},
      {"a run is one move", [](Buffer&) {}, [](Buffer& b) { b.set_string(1, 0, "abc", Style{}); },
       "\x1b[1;2H\x1b[0mabc\x1b[0m"},
      {"two runs", [](Buffer&) {},
       [](Buffer& b) {
         b.set_string(0, 0, "a", Style{});
         b.set_string(3, 0, "b", Style{});
       },
       "\x1b[1;1H\x1b[0ma\x1b[1;4Hb\x1b[0m"},
      {"colours: 16, 256, RGB, bold, dim, italic", [](Buffer&) {},
       [](Buffer& b) {
         b.set_string(0, 0, "a", Style::fg_only(Color::ansi(9)).with(kBold));
         b.set_string(1, 0, "b", Style::fg_only(Color::indexed(208)).with(kDim));
         b.set_string(2, 0, "c", Style{}.with_bg(Color::rgb(1, 2, 3)).with(kItalic));
       },
       "\x1b[1;1H\x1b[0;1;91ma\x1b[0;2;38;5;208mb\x1b[0;3;48;2;1;2;3mc\x1b[0m"},
      {"a style change alone", [](Buffer& b) { b.set_string(0, 1, "z", Style{}); },
       [](Buffer& b) { b.set_string(0, 1, "z", Style::fg_only(ansi::kGreen)); }, "\x1b[2;1H\x1b[0;32mz\x1b[0m"},
      {"a wide character covers two cells", [](Buffer&) {}, [](Buffer& b) { b.set_string(0, 0, "界a", Style{}); },
       "\x1b[1;1H\x1b[0m界a\x1b[0m"},
      {"a wide character replaced by narrow ones", [](Buffer& b) { b.set_string(0, 0, "界", Style{}); },
       [](Buffer& b) { b.set_string(0, 0, "ab", Style{}); }, "\x1b[1;1H\x1b[0mab\x1b[0m"},
      {"text cleared", [](Buffer& b) { b.set_string(0, 0, "ab", Style{}); }, [](Buffer&) {},
       "\x1b[1;1H\x1b[0m  \x1b[0m"},
  };
  for (const FlushCase& c : cases) {
    Buffer before(area), after(area);
    c.before(before);
    c.after(after);
    EXPECT_EQ(frame_diff(before, after), c.expected) << c.name;
  }
}

TEST(FrameDiff, ADifferentSizeWritesEveryCell) {
  Buffer next(Rect{0, 0, 2, 1});
  next.set_string(0, 0, "ok", Style{});
  // A default Buffer has an empty area, which differs from next's, so every cell counts as changed
  // and the empty previous buffer is never indexed.
  EXPECT_EQ(frame_diff(Buffer{}, next), "\x1b[1;1H\x1b[0mok\x1b[0m");
}

}  // namespace
}  // namespace ombrel_cli::term
