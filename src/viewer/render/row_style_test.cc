/*
 * Tests for the row-styling functions, run against the dark default theme that the fixture
 * installs, since the functions and the expected colours both read the process-wide theme. The
 * helpers flatten spans or a screen line to plain text, so a test can check where a pass split the
 * spans and then look up single styles by index. The cases cover tab stops across spans, search
 * matches, emphasis colours, the selection tint, padding, and soft wrapping under a gutter.
 */
#include "viewer/render/row_style.h"

#include <gtest/gtest.h>

#include "command/diff/theme.h"

namespace ombrel_cli::render {
namespace {

using term::Color;
using term::Span;
using term::Style;

// One string per span, so a test sees both the text and where each span boundary fell.
std::vector<std::string> texts(const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.push_back(s.text);
  return out;
}

// The line as it would appear on screen: all span texts joined, with styles dropped.
std::string line_text(const term::Line& line) {
  std::string out;
  for (const Span& s : line.spans) out += s.text;
  return out;
}

class RowStyle : public ::testing::Test {
 protected:
  // The theme is installed before each test, because theme::get() is read both by the code under
  // test and by the expected values.
  RowStyle() { theme::offer(Theme::defaults(ThemeMode::Dark)); }
};

// In the third case the tab sits in the second span at column 3, so it becomes one space to stop
// 4. The column count carries across spans instead of restarting at each one.
TEST_F(RowStyle, TabsExpandAcrossSpans) {
  const struct {
    std::vector<std::string> in;
    unsigned width;
    std::vector<std::string> want;
  } cases[] = {
      {{"a\tb"}, 4, {"a   b"}},
      {{"\tx"}, 4, {"    x"}},
      {{"ab", "c\td"}, 4, {"ab", "c d"}},
      {{"a\tb"}, 0, {"ab"}},
  };
  for (const auto& c : cases) {
    std::vector<Span> spans;
    for (const auto& t : c.in) spans.push_back({t, {}});
    EXPECT_EQ(texts(expand_tabs_in_spans(spans, c.width)), c.want);
  }
}

TEST_F(RowStyle, SearchMatchesSplitSpans) {
  const Style kw = Style::fg_only(Color::rgb(255, 0, 0));
  const std::vector<Span> spans = {{"let", kw}, {" aaa", {}}};
  // "ta" spans both spans; overlapping "aa" matches colour the run.
  auto out = search_highlight_spans(spans, {{2, 5, false}});
  EXPECT_EQ(texts(out), (std::vector<std::string>{"le", "t", " a", "aa"}));
  EXPECT_EQ(out[0].style, kw);
  EXPECT_EQ(out[1].style.add, term::kBold);
  // Bytes 4..6 form a plain match and bytes 5..7 form the current match, so byte 5 lies in both.
  // The expected split keeps bytes 4–5 ("aa") in the plain match colour and gives only byte 6 the
  // current colour.
  out = search_highlight_spans(spans, {{4, 6, false}, {5, 7, true}});
  EXPECT_EQ(texts(out), (std::vector<std::string>{"let", " ", "aa", "a"}));
  EXPECT_EQ(out[3].style.bg, theme::get().search_current_bg);
  EXPECT_EQ(out[2].style.bg, theme::get().search_match_bg);
}

TEST_F(RowStyle, EmphasisColours) {
  const Color def = theme::get().syntax_default;
  EXPECT_EQ(emphasis_text_color(Color::rgb(106, 115, 125)), def);  // a comment: dark
  EXPECT_EQ(emphasis_text_color(Color::rgb(255, 123, 114)), Color::rgb(255, 123, 114));
  EXPECT_EQ(emphasis_text_color(Color::rgb(140, 140, 160)), def);  // greyish
  EXPECT_EQ(emphasis_text_color(Color::ansi(8)), def);
  EXPECT_EQ(emphasis_text_color(Color::ansi(1)), Color::ansi(1));
  EXPECT_EQ(emphasis_text_color(std::nullopt), def);
  // The emphasis ranges 1..3 and 2..5 overlap and act as one range, bytes 1..5. The match on byte
  // 4 ("e") is drawn over the emphasis, so "bcd" gets the emphasis background, "e" the bold match
  // style, and "a" and "f" keep the row background.
  const auto out = word_emphasis_spans({{"abcdef", {}}}, Color::rgb(1, 2, 3), Color::rgb(9, 9, 9), {{1, 3}, {2, 5}},
                                       {{4, 5, false}});
  EXPECT_EQ(texts(out), (std::vector<std::string>{"a", "bcd", "e", "f"}));
  EXPECT_EQ(out[0].style.bg, Color::rgb(1, 2, 3));
  EXPECT_EQ(out[1].style.bg, Color::rgb(9, 9, 9));
  EXPECT_EQ(out[2].style.add, term::kBold);
}

TEST_F(RowStyle, SelectionTint) {
  EXPECT_EQ(selection_tint(Color::default_color()), Color::rgb(80, 120, 180));
  // Worked tint: (35, 50, 40) * 0.6 = (21, 30, 24), plus (32, 48, 72) gives (53, 78, 96). For
  // white, 153 per channel plus the same offsets gives (185, 201, 225).
  EXPECT_EQ(selection_tint(Color::rgb(35, 50, 40)), Color::rgb(53, 78, 96));
  EXPECT_EQ(selection_tint(Color::rgb(255, 255, 255)), Color::rgb(185, 201, 225));
  // The selection counts characters across spans: columns 2..5 are "cde" in the second span, which
  // is split off from "f". The first span keeps no background at all.
  const auto out = apply_selection_to_spans({{"ab", {}}, {"cdef", {}}}, std::pair<std::size_t, std::size_t>{2, 5},
                                            Color::default_color());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"ab", "cde", "f"}));
  EXPECT_EQ(out[0].style.bg, std::nullopt);
  EXPECT_EQ(out[1].style.bg, Color::rgb(80, 120, 180));
  const auto whole = apply_selection_to_spans({{"x", {}}}, kWholeCell, Color::rgb(35, 50, 40));
  EXPECT_EQ(whole[0].style.bg, Color::rgb(53, 78, 96));
}

TEST_F(RowStyle, PaddingAndWrapping) {
  EXPECT_EQ(texts(pad_line_bg({{"1234567", {}}}, 10, Color::ansi(1))), (std::vector<std::string>{"1234567", "   "}));
  EXPECT_EQ(texts(pad_line_bg({{"123456789012", {}}}, 10, Color::ansi(1))).size(), 1u);

  const Style g = Style{.bg = Color::ansi(2)};
  std::vector<term::Line> lines;
  // The gutter is 6 columns and the width 20 covers gutter plus content. Each continuation gets a
  // blank gutter in the gutter's own style, and the 4-space indentation is repeated before the
  // next word.
  push_wrapped_diff_line(lines, {{"   1 ", g}, {" ", g}}, {{"    alpha beta gamma delta", {}}}, 20, Color::ansi(0),
                         true);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(line_text(lines[0]), "   1      alpha     ");
  EXPECT_EQ(line_text(lines[1]), "          beta      ");
  EXPECT_EQ(line_text(lines[2]), "          gamma     ");
  EXPECT_EQ(line_text(lines[3]), "          delta     ");
  EXPECT_EQ(lines[1].spans[0].style, g);

  lines.clear();
  // With no gutter and one word longer than the line, the first line holds only blanks. The word
  // is then cut mid-word, and each piece follows the kept one-space indentation.
  push_wrapped_diff_line(lines, {}, {{" abcdefghij", {}}}, 8, Color::ansi(0), true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(line_text(lines[0]), "        ");
  EXPECT_EQ(line_text(lines[1]), " abcdef ");
  EXPECT_EQ(line_text(lines[2]), " ghij   ");

  lines.clear();
  // Empty content still yields exactly one line, the gutter padded.
  push_wrapped_diff_line(lines, {{"gutter", g}}, {}, 10, Color::ansi(0), true);
  EXPECT_EQ(lines.size(), 1u);
  lines.clear();
  // Without wrap, content longer than the width is neither cut nor broken, so the line runs to 10
  // columns on a width of 6.
  push_wrapped_diff_line(lines, {{"gg", g}}, {{"abcdefgh", {}}}, 6, Color::ansi(0), false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(line_text(lines[0]), "ggabcdefgh");
}

}  // namespace
}  // namespace ombrel_cli::render
