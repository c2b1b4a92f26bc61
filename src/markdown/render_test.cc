/*
 * Table-driven tests of render. Each Case pairs Markdown with its expected output at 80 columns
 * and, when wrapping changes it, at 20 columns. Other tests cover the light palette, the 80-column
 * cap on rules and very long texts. A final test checks that parsing in the smallest parts gives
 * the same text as parsing in one part.
 */
#include "markdown/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/top_level_parts.h"

namespace ombrel_cli::markdown {
namespace {

// Dark-palette sequences, for reading the expectations.
const std::string kPrimary = "\x1b[38;5;14m", kAccent = "\x1b[38;5;10m", kCode = "\x1b[38;5;11m",
                  kLink = "\x1b[38;5;12m", kMuted = "\x1b[38;5;8m";
// Attribute sequences, listed in the order flush_run writes them after the colour.
const std::string kBold = "\x1b[1m", kItalic = "\x1b[3m", kUnder = "\x1b[4m", kCross = "\x1b[9m";
// kReset closes a run that has any attribute; kFg closes a run that has only a colour.
const std::string kReset = "\x1b[0m", kFg = "\x1b[39m";

// Repeats `piece` n times, used for the rule dashes and for runs of wide characters.
std::string times(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// One rendering case; `name` is printed when an expectation fails.
struct Case {
  const char* name;
  std::string markdown;
  // The expected output at width 80, every row ending in a line feed.
  std::string want80;
  std::string want20;  // empty: same as at width 80
};

// Built once and shared by two tests. `bullet` and `quote` are the accent bullet marker and the
// muted quote prefix, each closed by kFg because they carry only a colour.
const std::vector<Case>& render_cases() {
  const std::string bullet = kAccent + "\u2022 " + kFg;
  const std::string quote = kMuted + "\u2502 " + kFg;
  // Cases whose output does not change between widths 80 and 20 leave want20 empty; the wrapping
  // cases spell out both.
  static const std::vector<Case> cases = {
      {"empty text", "", "", ""},
      {"only blank lines", "\n\n   \n", "", ""},
      {"heading 1", "# Title", kPrimary + kBold + "Title" + kReset + "\n", ""},
      {"heading 3", "### Title", kLink + kBold + "Title" + kReset + "\n", ""},
      {"heading 5", "##### Title", kAccent + kBold + "Title" + kReset + "\n", ""},
      {"paragraphs end with one empty row", "\n\none\n\ntwo\n\n\n", "one\n\ntwo\n", ""},
      {"soft break is a space", "one\ntwo", "one two\n", ""},
      {"hard break", "one  \ntwo", "one\ntwo\n", ""},
      {"emphasis and strike", "*i* **b** ~~s~~",
       kItalic + "i" + kReset + " " + kBold + "b" + kReset + " " + kCross + "s" + kReset + "\n", ""},
      {"code inside strong loses bold", "**b `c`**", kBold + "b " + kReset + kCode + "c" + kFg + "\n", ""},
      {"bullets", "- a\n- b", bullet + "a\n" + bullet + "b\n", ""},
      {"ordered from 3 with parenthesis", "3) a\n4) b", kAccent + "3. " + kFg + "a\n" + kAccent + "4. " + kFg + "b\n",
       ""},
      {"nested list", "- a\n  - b\n    1. c",
       bullet + "a\n" + kAccent + "  \u2022 " + kFg + "b\n" + kAccent + "    1. " + kFg + "c\n", ""},
      {"loose list looks tight", "- a\n\n- b\n\nafter", bullet + "a\n" + bullet + "b\n\nafter\n", ""},
      {"tasks", "- [x] done\n- [ ] open",
       kAccent + "\u2022 [x] " + kFg + "done\n" + kAccent + "\u2022 [ ] " + kFg + "open\n", ""},
      {"quote of two paragraphs, then text", "> one\n>\n> two\n\nafter",
       quote + kMuted + kItalic + "one" + kReset + "\n" + quote + kMuted + kItalic + "two" + kReset + "\n\nafter\n",
       ""},
      {"quote in quote", "> a\n> > b",
       quote + kMuted + kItalic + "a" + kReset + "\n" + kMuted + "\u2502 \u2502 " + kFg + kMuted + kItalic + "b" + kReset +
           "\n",
       ""},
      {"heading in quote is bold and italic", "> # H",
       quote + kPrimary + kBold + kItalic + "H" + kReset + "\n", ""},
      {"alert quote loses its marker", "> [!Note]\n> careful",
       quote + kMuted + kItalic + "careful" + kReset + "\n", ""},
      {"alert marker must stand alone", "> [!NOTE] inline",
       quote + kMuted + kItalic + "[!NOTE] inline" + kReset + "\n", ""},
      {"link", "[a](http://x)", kLink + kUnder + "a (http://x)" + kReset + "\n", ""},
      {"link without destination", "[a]()", kLink + kUnder + "a ()" + kReset + "\n", ""},
      {"image", "![d](i.png)", kMuted + "[image: " + kFg + kLink + kUnder + "d] (i.png)" + kReset + "\n", ""},
      {"rule", "---", kMuted + times("\u2500", 80) + kFg + "\n", kMuted + times("\u2500", 20) + kFg + "\n"},
      {"table without common widths", "| a | bb |\n|---|:-:|\n| ccc | d |",
       kMuted + "\u2502 " + kFg + kPrimary + kBold + "a" + kReset + kMuted + " \u2502 " + kFg + kPrimary + kBold + "bb" +
           kReset + kMuted + " \u2502" + kFg + "\n" + kMuted + "\u2502 " + kFg + "ccc" + kMuted + " \u2502 " + kFg + "d" +
           kMuted + " \u2502" + kFg + "\n",
       ""},
      {"code block keeps indentation, loses trailing spaces", "```sh\na  \n\n  b\n```",
       kCode + "a" + kFg + "\n\n" + kCode + "  b" + kFg + "\n", ""},
      {"html block", "<div>\nhi\n</div>", kMuted + "<div>" + kFg + "\n" + kMuted + "hi" + kFg + "\n" + kMuted + "</div>" +
                                                kFg + "\n",
       ""},
      {"inline html", "a <b>x</b>", "a " + kMuted + "<b>" + kFg + "x" + kMuted + "</b>" + kFg + "\n", ""},
      {"footnotes keep their labels and places", "See[^note].\n\n[^note]: Told.\n\nEnd.",
       "See" + kLink + kUnder + "[note]" + kReset + ".\n\n" + kLink + kUnder + "[note] " + kReset + kMuted + kItalic +
           "Told." + kReset + "\n\nEnd.\n",
       ""},
      {"double width characters", "\u4E2Dx", "\u4E2Dx\n", ""},
      {"control characters are shown, not sent", "a\x1b[2Jb `\x07`",
       "a\u241B[2Jb " + kCode + "\u2407" + kFg + "\n", ""},
      {"tabs advance to the next stop", "```\n\tx\nab\ty\n```", kCode + "    x" + kFg + "\n" + kCode + "ab  y" + kFg + "\n",
       ""},
      {"paragraph wraps at words", "Some words that will need wrapping at twenty columns.",
       "Some words that will need wrapping at twenty columns.\n",
       "Some words that will\nneed wrapping at\ntwenty columns.\n"},
      {"long words are cut", "averyveryverylongwordthatexceeds", "averyveryverylongwordthatexceeds\n",
       "averyveryverylongwor\ndthatexceeds\n"},
      {"continuation rows carry no prefix", "> quoted text that is long enough to wrap",
       quote + kMuted + kItalic + "quoted text that is long enough to wrap" + kReset + "\n",
       quote + kMuted + kItalic + "quoted text that" + kReset + "\n" + kMuted + kItalic + "is long enough to" + kReset +
           "\n" + kMuted + kItalic + "wrap" + kReset + "\n"},
      {"list items wrap to column 0", "- item with a long text that wraps around",
       bullet + "item with a long text that wraps around\n",
       bullet + "item with a long\ntext that wraps\naround\n"},
      {"wide characters wrap whole", times("\u4E2D", 11), times("\u4E2D", 11) + "\n",
       times("\u4E2D", 10) + "\n\u4E2D\n"},
  };
  // A reference to the function-local static, so each caller sees the same cases.
  return cases;
}

// Every case is rendered with the dark palette, at 80 columns and at 20, where an empty want20
// means the width-80 text is expected again.
TEST(Render, CasesAtWidths80And20) {
  for (const Case& c : render_cases()) {
    EXPECT_EQ(render(c.markdown, 80, false), c.want80) << c.name;
    EXPECT_EQ(render(c.markdown, 20, false), c.want20.empty() ? c.want80 : c.want20) << c.name;
  }
}

TEST(Render, LightBackgroundPalette) {
  // The same structures as the dark cases, each wrapped in the light palette's colour for its
  // role: primary for headings and links, accent for bullets, code for inline code.
  EXPECT_EQ(render("# T", 80, true), "\x1b[38;5;4m\x1b[1mT\x1b[0m\n");
  EXPECT_EQ(render("- `c`", 80, true), "\x1b[38;5;2m\u2022 \x1b[39m\x1b[38;5;5mc\x1b[39m\n");
  EXPECT_EQ(render("[a](b)", 80, true), "\x1b[38;5;4m\x1b[4ma (b)\x1b[0m\n");
}

TEST(Render, RuleAtWidth120IsEightyColumns) {
  // Width 120 exceeds the 80-column cap on rules, so the rule is exactly 80 dashes.
  EXPECT_EQ(render("***", 120, false), kMuted + times("\u2500", 80) + kFg + "\n");
}

// The text is over 350,000 bytes, more than kRenderPartBytes (262,144), so render parses it in
// parts. The 70,000 "line" rows plus "last" give 70,001 rows: the fences produce none, and the
// blank row after the block is dropped at the end.
TEST(Render, NoRowLimitOnLongTexts) {
  std::string text = "```\n";
  for (int i = 0; i < 70000; ++i) text += "line\n";
  text += "last\n```\n";
  const std::string out = render(text, 80, false);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 70001);
  EXPECT_TRUE(out.ends_with("last\x1b[39m\n"));
}

TEST(Render, PartsRenderAsTheWholeText) {
  // Every case under a heading of its own, each a place to cut; the cases
  // whose text keeps a whole text in one part are left out.
  std::string text;
  for (const Case& c : render_cases()) {
    // A case counts as cuttable only if appending a heading lets top_level_parts split its text
    // from that heading at part size 1.
    if (top_level_parts(c.markdown + "\n\n# x", 1).size() < 2) continue;
    text += std::string("# ") + c.name + "\n\n" + c.markdown + "\n\n";
  }
  // Guards that the joined text really gives many cut points, not just a few.
  ASSERT_GT(top_level_parts(text, 1).size(), render_cases().size() / 2);
  for (size_t width : {80, 20}) {
    // Part size 1 cuts at every place top_level_parts allows, while text.size() keeps the text in
    // one part; the two outputs must match at both widths.
    EXPECT_EQ(render_in_parts(text, width, false, 1), render_in_parts(text, width, false, text.size())) << width;
  }
}

}  // namespace
}  // namespace ombrel_cli::markdown
