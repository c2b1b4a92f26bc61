/*
 * Checks parse_program end to end through printed forms. result_of turns a success into the debug
 * tree and a failure into line:column followed by the message, so each case is one string
 * comparison. The tree cases fix operator grouping, byte spans, literal decoding, patterns and
 * calls. The error cases fix the furthest failure position and the rules expected there. Further
 * tests bound nesting depth and fix the rendered error frame.
 */
#include "vz_lib/fileset_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace vz_lib::fileset_parser {
namespace {

// Columns count characters from 1, so a failure just after the three bytes of "a |" reports 1:4.
std::string result_of(std::string_view text) {
  auto parsed = parse_program(text);
  if (parsed) return debug_tree(*parsed);
  const auto& e = parsed.error().located_error();
  return std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message;
}

TEST(FilesetParseTree, BuildsNodesWithSpans) {
  // Spans are byte offsets with an exclusive end. Surrounding whitespace is outside the tree (" ~
  // a | b " spans 1..8). An empty argument list still records an empty args span where arguments
  // would start (all() gives args@4..4), and a trailing comma in a call is accepted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a | b | c", R"(UnionAll(Identifier("a")@0..1, Identifier("b")@4..5, Identifier("c")@8..9)@0..9)"},
      {"a | (b | c)", R"(UnionAll(Identifier("a")@0..1, UnionAll(Identifier("b")@5..6, Identifier("c")@9..10)@4..11)@0..11)"},
      {"(a | b) | c", R"(UnionAll(Identifier("a")@1..2, Identifier("b")@5..6, Identifier("c")@10..11)@0..11)"},
      {"a & b | c ~ d", R"(UnionAll(Binary(Intersection, Identifier("a")@0..1, Identifier("b")@4..5)@0..5, Binary(Difference, Identifier("c")@8..9, Identifier("d")@12..13)@8..13)@0..13)"},
      {"a ~ b ~ c", R"(Binary(Difference, Binary(Difference, Identifier("a")@0..1, Identifier("b")@4..5)@0..5, Identifier("c")@8..9)@0..9)"},
      {"a ~ b & c", R"(Binary(Intersection, Binary(Difference, Identifier("a")@0..1, Identifier("b")@4..5)@0..5, Identifier("c")@8..9)@0..9)"},
      {"~a | b", R"(UnionAll(Unary(Negate, Identifier("a")@1..2)@0..2, Identifier("b")@5..6)@0..6)"},
      {" ~ a | b ", R"(UnionAll(Unary(Negate, Identifier("a")@3..4)@1..4, Identifier("b")@7..8)@1..8)"},
      {"a ~ ~b", R"(Binary(Difference, Identifier("a")@0..1, Unary(Negate, Identifier("b")@5..6)@4..6)@0..6)"},
      {"(a)", R"(Identifier("a")@0..3)"},
      {R"("x\x41\xe9")", "String(\"xA\xC3\xA9\")@0..11"},
      {R"('a\n')", R"(String("a\\n")@0..5)"},
      {"glob:\"*.rs\"", R"(Pattern("glob"@0..4, String("*.rs")@5..11)@0..11)"},
      {"glob:*.rs", R"(Pattern("glob"@0..4, Identifier("*.rs")@5..9)@0..9)"},
      {"a:b:c", R"(Pattern("a"@0..1, Pattern("b"@2..3, Identifier("c")@4..5)@2..5)@0..5)"},
      {"a-b-c:d", R"(Pattern("a-b-c"@0..5, Identifier("d")@6..7)@0..7)"},
      {"C:\\path", R"(Pattern("C"@0..1, Identifier("\\path")@2..7)@0..7)"},
      {"all()", R"(FunctionCall("all"@0..3, [], [], args@4..4)@0..5)"},
      {"f( )", R"(FunctionCall("f"@0..1, [], [], args@3..3)@0..4)"},
      {"f(a, b | c)", R"(FunctionCall("f"@0..1, [Identifier("a")@2..3, UnionAll(Identifier("b")@5..6, Identifier("c")@9..10)@5..10], [], args@2..10)@0..11)"},
      {"f( a , b , )", R"(FunctionCall("f"@0..1, [Identifier("a")@3..4, Identifier("b")@7..8], [], args@3..10)@0..12)"},
      {"all() ~ none()", R"(Binary(Difference, FunctionCall("all"@0..3, [], [], args@4..4)@0..5, FunctionCall("none"@8..12, [], [], args@13..13)@8..14)@0..14)"},
      {"~glob:*.md & foo/", R"(Binary(Intersection, Unary(Negate, Pattern("glob"@1..5, Identifier("*.md")@6..10)@1..10)@0..10, Identifier("foo/")@13..17)@0..17)"},
      {"\xC3\xBC" "ber/stra\xC3\x9F" "e", "Identifier(\"\xC3\xBC" "ber/stra\xC3\x9F" "e\")@0..13"},
      {"src/*.rs", R"(Identifier("src/*.rs")@0..8)"},
      {"a@b", R"(Identifier("a@b")@0..3)"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(result_of(text), want) << text;
}

TEST(FilesetSyntaxError, PositionsAndExpectedRules) {
  // The `:` appears among the expected rules only where it could directly follow a strict
  // identifier, as after a in a,b. After a space (a b) or after a word that is not strict (x.y:z,
  // failing at column 4), it is not listed. An unterminated raw string fails at 1:1 since nothing
  // matches, while an unterminated quoted string fails after its content at 1:5.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "1:1 expected <expression>"},
      {"   ", "1:4 expected <expression>"},
      {"a |", "1:4 expected `~` or <primary>"},
      {"a &", "1:4 expected `~` or <primary>"},
      {"~", "1:2 expected `~` or <primary>"},
      {"a b", "1:3 expected <EOI>, `|`, `&`, or `~`"},
      {"f (a)", "1:3 expected <EOI>, `|`, `&`, or `~`"},
      {"x.y:z", "1:4 expected <EOI>, `|`, `&`, or `~`"},
      {"a,b", "1:2 expected <EOI>, `:`, `|`, `&`, or `~`"},
      {"(a", "1:3 expected `:`, `|`, `&`, or `~`"},
      {"f(a", "1:4 expected `:`, `|`, `&`, or `~`"},
      {"f(", "1:3 expected <expression>"},
      {"f(a,", "1:5 expected <expression>"},
      {")", "1:1 expected <expression>"},
      {"x:", "1:3 expected <primary>"},
      {"a:~b", "1:3 expected <primary>"},
      {"\"abc", "1:5 expected <string_escape> or <string_content>"},
      {"\"\\q\"", "1:2 expected <string_escape> or <string_content>"},
      {"'abc", "1:1 expected <expression>"},
      {"f(,)", "1:3 expected <expression>"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(result_of(text), want) << text;
}

// Exactly 256 nested parentheses parse and 257 do not. Every deep shape, including chains of
// prefix ~, pattern values and 100000 chained & or ~, reports the same expression-kind error. A
// chain of 100000 unions, which gather into one node, is accepted.
TEST(FilesetParseTree, TooDeepNestingIsAnError) {
  const auto deep = [](std::string open, std::string middle, std::string close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(parse_program(deep("(", "x", ")", 256)));
  const std::string shapes[] = {
      deep("(", "x", ")", 257),     deep("(", "x", ")", 100000), deep("f(", "x", ")", 100000),
      deep("a:", "x", "", 100000),  deep("~", "x", "", 100000),  deep("x & ", "x", "", 100000),
      deep("x ~ ", "x", "", 100000), deep("a:(", "x", ")", 100000),
  };
  for (const std::string& text : shapes) {
    auto parsed = parse_program(text);
    ASSERT_FALSE(parsed) << text.substr(0, 20);
    EXPECT_EQ(parsed.error().kind().tag, FilesetParseErrorKind::Tag::kExpression);
    EXPECT_EQ(parsed.error().located_error().message, "Expression is nested too deeply");
  }
  EXPECT_TRUE(parse_program(deep("", "x", " | x", 100000)));
}

TEST(FilesetParseError, Displays) {
  // A point error is drawn as ^--- under its column, here under b at column 3, with the line
  // number in a one-wide gutter.
  auto parsed = parse_program("a b");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(),
            " --> 1:3\n  |\n1 | a b\n  |   ^---\n  |\n  = expected <EOI>, `|`, `&`, or `~`");
  EXPECT_EQ(parsed.error().debug_string().substr(0, 44),
            "FilesetParseError { kind: SyntaxError, locat");
  EXPECT_EQ(FilesetParseErrorKind::no_such_function("f", {"g"}).debug_string(),
            "NoSuchFunction { name: \"f\", candidates: [\"g\"] }");
}

}  // namespace
}  // namespace vz_lib::fileset_parser
