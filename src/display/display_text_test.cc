/*
 * Tests for the terminal text helpers, each a table of inputs and expected outputs run in a loop,
 * with the input streamed into the failure message so a failing row can be found.
 */
#include "display/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    std::string text;
    size_t width;
  };
  // Widths add up per character: "🟢 Open" is 2 for the emoji, 1 for the space and 4 for the
  // letters, 7 in all; in the last row the lone 0x85 byte is not UTF-8 and counts as U+FFFD (1),
  // while U+0001 adds 0.
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"\u2705 Merged", 9},           // emoji markers take two columns
      {"\U0001F7E2 Open", 7},
      {"\u4E00\u4E8C", 4},            // wide CJK
      {"e\u0301", 1},                 // combining accent takes none
      {"a\x1b[1mb", 5},               // ESC is a control: 0; "[1m" are printable
      {"\u2026\u2014", 2},
      {"\x85\x01", 1},                // a stray byte counts as U+FFFD, the control as 0
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

TEST(PadVisible, FillsToTheWidthOnTheChosenSide) {
  EXPECT_EQ(pad_visible("ab", 5, false), "ab   ");
  EXPECT_EQ(pad_visible("ab", 5, true), "   ab");
  // Filling counts columns, not bytes: the text is 7 columns wide, so two spaces bring it to 9.
  EXPECT_EQ(pad_visible("\U0001F7E2 Open", 9, false), "\U0001F7E2 Open  ");
  EXPECT_EQ(pad_visible("abcdef", 3, true), "abcdef");
}

TEST(TruncateText, NeverExceedsTheMaximum) {
  struct Case {
    std::string text;
    size_t max;
    std::string want;
  };
  // The prefix must fit in max - 1 columns to leave room for "…": "hello" at 4 keeps "hel"; at 1
  // the budget is 0, so only "…" remains; three wide characters at 4 stop after the first, since
  // the second would need 4 of the 3 columns.
  const std::vector<Case> cases = {
      {"hello", 5, "hello"},
      {"hello", 4, "hel\u2026"},
      {"hello", 1, "\u2026"},
      {"hello", 0, ""},
      // a wide character is never split: one column stays empty
      {"\u4E00\u4E8C\u4E09", 4, "\u4E00\u2026"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = truncate_text(c.text, c.max);
    EXPECT_EQ(got, c.want) << c.text << " " << c.max;
    EXPECT_LE(display_width(got), c.max);
  }
}

TEST(SanitizeText, MakesOneLine) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"two\nwords", "two words"},
      {"  a \t b\r\n", "a b"},
      {"\x01\x02\x1b", ""},
      {"red\x1b[31mtext", "red[31mtext"},
      {"a\u00A0\u3000b", "a b"},        // Unicode white space
      {"a\u0085b", "ab"},               // NEL is a control character first
      {"a\x0b" "b", "ab"},              // so is vertical tab
      {"x\u200By", "x\u200By"},         // zero-width space is not white space
      {"ok \xff\xc3 end\x7f", "ok \uFFFD\uFFFD end"},  // bad units between plain runs
      {"\u00e9t\u00e9\n\n", "\u00e9t\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_text(c.text), c.want) << c.text;
}

TEST(VisibleControls, ShowsControlCharactersAsText) {
  struct Case {
    std::string text;
    std::string want;
  };
  // In the last row, the first carriage return is followed by another carriage return, not a line
  // feed, so it becomes ␍; the second one, directly before the line feed, stays.
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"line\nnext\tcol", "line\nnext\tcol"},
      {"\x1b]0;title\x07", "\u241B]0;title\u2407"},
      {"a\rb", "a\u240Db"},
      {"crlf\r\nend", "crlf\r\nend"},
      {"del\x7f", "del\u2421"},
      {"csi\u009b2J", "csi\\x9b2J"},
      {"\xff", "\uFFFD"},
      {"\u00e9\U0001F7E2", "\u00e9\U0001F7E2"},
      {"end\r", "end\u240D"},
      {"x\xffy\r\r\nz", "x\uFFFDy\u240D\r\nz"},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_controls(c.text), c.want) << c.text;
}

TEST(VisibleControlsKeepingColours, KeepsColoursAndShowsTheRest) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A colour sequence is kept only when it ends in "m": "[2J" ends in J and "\x1b[3" never reaches
  // an "m"; U+009B is a C1 control, not ESC, so it is written as "\x9b".
  const std::vector<Case> cases = {
      {"\x1b[1;31mred\x1b[0m \x1b[38:5:2mok\x1b[m", "\x1b[1;31mred\x1b[0m \x1b[38:5:2mok\x1b[m"},
      {"a\x1b]52;c;eA==\x07" "b", "a\u241B]52;c;eA==\u2407b"},
      {"\x1b[31m\x1b[2J\x1b[Hx", "\x1b[31m\u241B[2J\u241B[Hx"},
      {"\u009b" "31m\x1bPq\x1b\\", "\\x9b31m\u241BPq\u241B\\"},
      {"tail \x1b[3", "tail \u241B[3"},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_controls_keeping_colours(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace ombrel_cli
