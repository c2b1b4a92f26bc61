/*
 * Tests the highlighting pipeline: capture-name mapping, per-extension configuration,
 * FileHighlighter's per-line segments and spans, predicate evaluation, theme colour mapping and
 * backgrounds. The helpers index_of and highlight_at let expectations be written as highlight
 * names rather than indices. Lines are numbered from 1.
 */
#include <gtest/gtest.h>

#include "command/diff/highlight/file_highlighter.h"
#include "command/diff/highlight/highlight_events.h"
#include "command/diff/highlight/language_configs.h"
#include "command/diff/theme.h"

namespace ombrel_cli::highlight {
namespace {

// Position of a name in kHighlightNames, the same index the highlighter stores in segments. Gives
// none for an unknown name.
std::optional<uint8_t> index_of(std::string_view name) {
  for (size_t i = 0; i < kHighlightNames.size(); ++i) {
    if (kHighlightNames[i] == name) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

// The highlight name of the first segment of `line` holding `text`, or
// "(none)"; "(missing)" when no segment holds it.
std::string highlight_at(const FileHighlighter& h, size_t line, std::string_view text) {
  const auto* segments = h.line_segments(line);
  // A line the highlighter does not hold also reads as "(missing)".
  if (segments == nullptr) return "(missing)";
  for (const Segment& s : *segments) {
    // Substring search: the first segment containing the text wins, so the searched text must not
    // occur in an earlier segment of the line.
    if (s.text.find(text) == std::string::npos) continue;
    return s.highlight ? std::string(kHighlightNames[*s.highlight]) : "(none)";
  }
  return "(missing)";
}

// Traces the rule of highlight_of_capture. "comment.doc.__attribute__" has the parts comment, doc
// and __attribute__, and only "comment" finds all its parts there. "embedded" and "__name__" match
// no name.
TEST(HighlightNames, CapturesMapByTheirParts) {
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
      {"string.special.symbol", "string.special"}, {"comment.unused", "comment"}, {"comment.doc", "comment"},
      {"punctuation.special", "punctuation"},      {"string.escape", "string"},   {"string.regex", "string"},
      {"embedded", std::nullopt},                  {"__name__", std::nullopt},    {"variable.member", "variable.member"},
      {"comment.doc.__attribute__", "comment"},    {"keyword", "keyword"},        {"function.method", "function.method"},
  };
  for (const auto& [capture, name] : cases) {
    EXPECT_EQ(highlight_of_capture(capture), name ? index_of(*name) : std::nullopt) << capture;
  }
}

// Rows come back in table order, and the pattern counts pin down which query text each grammar
// compiled. A query that failed would drop its row and fail the size check.
TEST(Configs, EveryRowCompilesWithItsPatternCount) {
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"ts", 22}, {"tsx", 26}, {"js", 23},  {"jsx", 23}, {"rs", 96},  {"json", 12}, {"py", 49},
      {"go", 76}, {"css", 10}, {"html", 4}, {"toml", 7}, {"sh", 6},   {"bash", 6},  {"md", 13},
      {"mdx", 13}, {"cs", 145}, {"rb", 101}, {"ex", 38}, {"exs", 38}, {"zig", 37}};
  const auto rows = configs();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, expected[i].first);
    EXPECT_EQ(rows[i].second->query().pattern_count(), expected[i].second) << rows[i].first;
  }
}

TEST(Configs, TheExtensionChoosesTheConfiguration) {
  EXPECT_EQ(config_for_path("src/lib.rs")->language_name(), "rust");
  EXPECT_EQ(config_for_path("a.b.rs")->language_name(), "rust");
  EXPECT_EQ(config_for_path("web/App.jsx")->language_name(), "javascript");
  // Matching is case-sensitive ("notes.RS"). Dot files, names without a dot, "..", a directory
  // with a trailing slash and a trailing dot (an empty extension) all give none.
  for (std::string_view path : {"Dockerfile", ".env", "notes.RS", ".bashrc", "Makefile", "a/..", "dir/", "x."}) {
    EXPECT_EQ(config_for_path(path), nullptr) << path;
  }
}

TEST(FileHighlighter, SplitsRangesIntoLines) {
  const FileHighlighter h("fn main() {\n    let x = 1;\n    /* a\n  b\n  c */\n}\n", "src/lib.rs");
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(highlight_at(h, 1, "fn"), "keyword");
  EXPECT_EQ(highlight_at(h, 1, "main"), "function");
  EXPECT_EQ(highlight_at(h, 2, "1"), "number");
  // The block comment over lines 3 to 5: a piece per line, each a comment,
  // lines 3 and 4 followed by their "\n" segments.
  EXPECT_EQ(highlight_at(h, 3, "/* a"), "comment");
  EXPECT_EQ(highlight_at(h, 4, "b"), "comment");
  EXPECT_EQ(highlight_at(h, 5, "c */"), "comment");
  EXPECT_EQ(h.line_segments(3)->back(), (Segment{"\n", index_of("comment")}));
  EXPECT_EQ(h.line_segments(4)->size(), 2u);
  EXPECT_EQ(h.get_line_spans(0).size(), 0u);
  EXPECT_EQ(h.get_line_spans(99).size(), 0u);
}

// An unknown extension, a wrong-case extension and empty text all leave the highlighter empty.
// highlight_line_spans then falls back to plain lines in the theme's default colour.
TEST(FileHighlighter, UnknownOrEmptySourcesGiveNothing) {
  EXPECT_TRUE(FileHighlighter("FROM debian\n", "Dockerfile").empty());
  EXPECT_TRUE(FileHighlighter("fn main() {}\n", "notes.RS").empty());
  EXPECT_TRUE(FileHighlighter("", "a.rs").empty());
  const auto spans = highlight_line_spans("FROM x\r\nRUN y", "Dockerfile");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, "FROM x") << "the fall-back drops the carriage return";
  EXPECT_EQ(spans[0].style.fg, theme::get().syntax_default);
  // Empty text gives no lines at all, not one empty line.
  EXPECT_TRUE(highlight_line_spans("", "a.txt").empty());
}

// On the highlighted path, the "\r" before each line feed stays in the text of the last segment.
TEST(FileHighlighter, CarriageReturnsStayInTheLastSegment) {
  const FileHighlighter h("let a = 1;\r\nlet b = 2;\r\n", "x.rs");
  const auto spans = h.get_line_spans(1);
  ASSERT_FALSE(spans.empty());
  EXPECT_TRUE(spans.back().text.ends_with("\r"));
}

TEST(FileHighlighter, ANestedCaptureEndsTheOuterColour) {
  // The arrow function is captured whole, but one colour is current at a
  // time: its bracket captures end the function colour before " =>", the
  // string inside takes the string colour, and the text after the string
  // carries no highlight.
  const FileHighlighter h("const f = () => g(\"s\") + 1;\n", "a.ts");
  EXPECT_EQ(highlight_at(h, 1, " =>"), "(none)");
  EXPECT_EQ(highlight_at(h, 1, "\"s\""), "string");
  EXPECT_EQ(highlight_at(h, 1, " + "), "(none)");
}

// Expected results follow from the rule that, of several captures on one node, the highest pattern
// index counts.
TEST(FileHighlighter, TheLastPatternOfANodeWins) {
  const FileHighlighter json("{\"key\": \"value\"}\n", "a.json");
  EXPECT_EQ(highlight_at(json, 1, "\"key\""), "property");
  EXPECT_EQ(highlight_at(json, 1, "\"value\""), "string");
  const FileHighlighter rust("fn f() { x.len(); }\n", "a.rs");
  EXPECT_EQ(highlight_at(rust, 1, "len"), "variable.member");
}

// Covers a Rust doc comment, a lone "/" as an operator, Python word operators and keywords, a
// shell variable, and Markdown headings, block quotes and fenced code.
TEST(FileHighlighter, QueryEdgeCases) {
  const FileHighlighter rust("/// doc line\nfn f() { let a = 4 / 2; }\n", "a.rs");
  EXPECT_EQ(highlight_at(rust, 1, "doc line"), "comment");
  EXPECT_EQ(highlight_at(rust, 2, "/"), "operator");
  const FileHighlighter py("if a and not b: pass\n", "a.py");
  EXPECT_EQ(highlight_at(py, 1, "and"), "operator");
  EXPECT_EQ(highlight_at(py, 1, "not"), "operator");
  EXPECT_EQ(highlight_at(py, 1, "if"), "keyword");
  const FileHighlighter sh("echo $HOME\n", "a.sh");
  EXPECT_EQ(highlight_at(sh, 1, "HOME"), "variable");
  const FileHighlighter md("# Title\n\n> quote\n\n```\ncode\n```\n", "a.md");
  EXPECT_EQ(highlight_at(md, 1, "Title"), "keyword");
  EXPECT_EQ(highlight_at(md, 3, "quote"), "comment");
  EXPECT_EQ(highlight_at(md, 6, "code"), "string");
}

TEST(FileHighlighter, PredicatesAreEvaluated) {
  // Elixir: "_"-names match #match? and become comments; __MODULE__ is in
  // the #any-of? list; def is a keyword by #any-of?.
  const FileHighlighter ex("def f(_unused, x), do: __MODULE__\n", "a.ex");
  EXPECT_EQ(highlight_at(ex, 1, "_unused"), "comment");
  EXPECT_EQ(highlight_at(ex, 1, "x"), "variable");
  EXPECT_EQ(highlight_at(ex, 1, "__MODULE__"), "constant.builtin");
  EXPECT_EQ(highlight_at(ex, 1, "def"), "keyword");
  // Zig: #eq? "_" and #match? on type names.
  const FileHighlighter zig("const Point = struct {};\nfn f() void { _ = g; }\n", "a.zig");
  EXPECT_EQ(highlight_at(zig, 2, "_"), "variable.builtin");
  EXPECT_EQ(highlight_at(zig, 1, "Point"), "type");
}

// highlight_code returns segments straight from the event stream. Their texts join back into the
// input, and a string spanning a line feed stays one segment.
TEST(HighlightCode, OneSegmentPerSourceRange) {
  const auto segments = highlight_code("let x = \"a\nb\";", "a.rs");
  std::string joined;
  for (const Segment& s : segments) joined += s.text;
  EXPECT_EQ(joined, "let x = \"a\nb\";");
  bool string_across_lines = false;
  for (const Segment& s : segments) string_across_lines |= s.text == "\"a\nb\"" && s.highlight == index_of("string");
  EXPECT_TRUE(string_across_lines) << "no splitting at line feeds";
}

// Some names share a theme slot with a related one, such as constructor with type and
// variable.member with property. variable.parameter, and an index past the 27 names, fall back to
// the default colour.
TEST(HighlightColor, MapsNamesToThemeSlots) {
  const Theme& t = theme::get();
  EXPECT_EQ(highlight_color(*index_of("comment")), t.syntax_comment);
  EXPECT_EQ(highlight_color(*index_of("string.special")), t.syntax_string);
  EXPECT_EQ(highlight_color(*index_of("constructor")), t.syntax_type);
  EXPECT_EQ(highlight_color(*index_of("variable.member")), t.syntax_property);
  EXPECT_EQ(highlight_color(*index_of("variable.parameter")), t.syntax_default);
  EXPECT_EQ(highlight_color(*index_of("punctuation.delimiter")), t.syntax_punctuation);
  EXPECT_EQ(highlight_color(200), t.syntax_default);
}

// Without a background argument, spans get the terminal default. A given colour is applied to
// every span.
TEST(HighlightSpans, BackgroundIsGivenOrTheDefault) {
  const FileHighlighter h("let a = 1;\n", "a.rs");
  for (const auto& span : h.get_line_spans(1)) EXPECT_EQ(span.style.bg, term::Color::default_color());
  for (const auto& span : h.get_line_spans(1, term::Color::hex(0x102030))) {
    EXPECT_EQ(span.style.bg, term::Color::hex(0x102030));
  }
}

}  // namespace
}  // namespace ombrel_cli::highlight
