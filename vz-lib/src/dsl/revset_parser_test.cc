/*
 * Checks the revision-set parser end to end: trees with byte spans, decoded string literals,
 * operator and argument errors, syntax error positions and their six-line rendering, identifier
 * matching, nesting bounds, integer literals and alias error wrapping. Several tests compare two
 * ways of running on the same texts: memoized against plain backtracking, recorded against
 * unrecorded grammar runs, and one-pass against the grammar run. Their random texts come from
 * fixed seeds, so each run sees the same inputs. tree_of and error_of flatten a result into one
 * string, so two runs agree only on equal trees or equal positions and messages.
 */
#include "vz_lib/revset_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dsl/revset_grammar.h"
#include "dsl/revset_one_pass.h"

namespace vz_lib::revset_parser {
namespace {

// Uses the default options, so the result may come from the one-pass reader.
std::string tree_of(std::string_view text) {
  auto parsed = parse_program(text);
  if (!parsed) return "error: " + parsed.error().located_error().message;
  return debug_tree(*parsed);
}

// "line:column message" of a failed parse.
std::string error_of(std::string_view text, ParseOptions options = {}) {
  // Success is prefixed "ok: " with the tree, so a success and a failure never compare equal.
  auto parsed = parse_program(text, options);
  if (parsed) return "ok: " + debug_tree(*parsed);
  const auto& e = parsed.error().located_error();
  return std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message;
}

// Spans are byte offsets start..end. Parentheses add no node and do not widen spans: "(x | y) | z"
// flattens into one union spanning 1..11, while "x | (y | z)" keeps its inner union. "x-y" is one
// identifier, but "foo-" is Parents.
TEST(RevsetParseTree, BuildsNodesWithSpans) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x", R"(Identifier("x")@0..1)"},
      {"  x\t\n", R"(Identifier("x")@2..3)"},
      {"x | y | z", R"(UnionAll(Identifier("x")@0..1, Identifier("y")@4..5, Identifier("z")@8..9)@0..9)"},
      {"(x | y) | z", R"(UnionAll(Identifier("x")@1..2, Identifier("y")@5..6, Identifier("z")@10..11)@1..11)"},
      {"x | (y | z)", R"(UnionAll(Identifier("x")@0..1, UnionAll(Identifier("y")@5..6, Identifier("z")@9..10)@5..10)@0..10)"},
      {"x & y ~ z", R"(Binary(Difference, Binary(Intersection, Identifier("x")@0..1, Identifier("y")@4..5)@0..5, Identifier("z")@8..9)@0..9)"},
      {"x | y & z", R"(UnionAll(Identifier("x")@0..1, Binary(Intersection, Identifier("y")@4..5, Identifier("z")@8..9)@4..9)@0..9)"},
      {"~x & y", R"(Binary(Intersection, Unary(Negate, Identifier("x")@1..2)@0..2, Identifier("y")@5..6)@0..6)"},
      {"~x-", R"(Unary(Negate, Unary(Parents, Identifier("x")@1..2)@1..3)@0..3)"},
      {"::x-", R"(Unary(DagRangePre, Unary(Parents, Identifier("x")@2..3)@2..4)@0..4)"},
      {"~x::", R"(Unary(Negate, Unary(DagRangePost, Identifier("x")@1..2)@1..4)@0..4)"},
      {"x::y", R"(Binary(DagRange, Identifier("x")@0..1, Identifier("y")@3..4)@0..4)"},
      {"x..", R"(Unary(RangePost, Identifier("x")@0..1)@0..3)"},
      {"::", "DagRangeAll@0..2"},
      {"..", "RangeAll@0..2"},
      {"(x)", R"(Identifier("x")@1..2)"},
      {"\"x\"", R"(String("x")@0..3)"},
      {"x@", R"(AtWorkspace("x")@0..2)"},
      {"x@y", R"(RemoteSymbol("x", "y")@0..3)"},
      {"'a\\b'@\"r\\x41\"", R"(RemoteSymbol("a\\b", "rA")@0..13)"},
      {"@", "AtCurrentWorkspace@0..1"},
      {"x-y", R"(Identifier("x-y")@0..3)"},
      {"foo-", R"(Unary(Parents, Identifier("foo")@0..3)@0..4)"},
      {"x-+", R"(Unary(Children, Unary(Parents, Identifier("x")@0..1)@0..2)@0..3)"},
      {"x:y", R"(Pattern("x"@0..1, Identifier("y")@2..3)@0..3)"},
      {"a::b:c", R"(Binary(DagRange, Identifier("a")@0..1, Pattern("b"@3..4, Identifier("c")@5..6)@3..6)@0..6)"},
      {"author:(a|b)", R"(Pattern("author"@0..6, UnionAll(Identifier("a")@8..9, Identifier("b")@10..11)@8..11)@0..12)"},
      {"f()", R"(FunctionCall("f"@0..1, [], [], args@2..2)@0..3)"},
      {"f( a , b , )", R"(FunctionCall("f"@0..1, [Identifier("a")@3..4, Identifier("b")@7..8], [], args@3..10)@0..12)"},
      {"f(x, a=y)", R"(FunctionCall("f"@0..1, [Identifier("x")@2..3], ["a"@5..6=Identifier("y")@7..8], args@2..8)@0..9)"},
      {"x- | y", R"(UnionAll(Unary(Parents, Identifier("x")@0..1)@0..2, Identifier("y")@5..6)@0..6)"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(tree_of(text), want) << text;
}

// Escapes: \xHH takes exactly two hex digits and yields that code point encoded as UTF-8, so
// "\xff" becomes two bytes and "\xaF1" ends in a plain '1'. Single-quoted raw literals keep
// backslashes, and "" gives an empty value.
TEST(RevsetParseTree, DecodesStringLiterals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("a\x41b")", "aAb"},  {R"("\xff")", "\xC3\xBF"}, {R"("\e")", "\x1b"},
      {R"("\t\r\n\"\\")", "\t\r\n\"\\"}, {R"('a\b')", "a\\b"}, {"\"\"", ""},
      {R"("\xaF1")", "\xC2\xAF" "1"},
  };
  for (const auto& [text, want] : cases) {
    auto parsed = parse_program(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(std::get<String>(parsed->kind.v).value, want) << text;
  }
  // Compared against a three-byte string, so the decoded NUL byte must be kept and not end the
  // value.
  auto nul = parse_program(R"("a\0b")");
  ASSERT_TRUE(nul);
  EXPECT_EQ(std::get<String>(nul->kind.v).value, std::string("a\0b", 3));
}

// Each row gives the operator's text, the suggested operator, its description, the rendered
// message and the byte span of the operator alone.
TEST(RevsetParseTree, OperatorErrors) {
  struct Case {
    std::string_view text;
    RevsetParseErrorKind::Tag tag;
    std::string_view op, similar, description, message;
    size_t start, end;
  };
  using T = RevsetParseErrorKind::Tag;
  const Case cases[] = {
      {"x^", T::kNotPostfixOperator, "^", "-", "parents", "`^` is not a postfix operator", 1, 2},
      {"x + y", T::kNotInfixOperator, "+", "|", "union", "`+` is not an infix operator", 2, 3},
      {"x - y", T::kNotInfixOperator, "-", "~", "difference", "`-` is not an infix operator", 2, 3},
      {"x:", T::kNotPostfixOperator, ":", "::", "descendants", "`:` is not a postfix operator", 1, 2},
      {":x", T::kNotPrefixOperator, ":", "::", "ancestors", "`:` is not a prefix operator", 0, 1},
      {"\"x\":y", T::kNotInfixOperator, ":", "::", "DAG range", "`:` is not an infix operator", 3, 4},
      // The operator's own error wins over an invalid operand.
      {"f(a=x, y)^", T::kNotPostfixOperator, "^", "-", "parents", "`^` is not a postfix operator", 9, 10},
  };
  for (const auto& c : cases) {
    auto parsed = parse_program(c.text);
    ASSERT_FALSE(parsed) << c.text;
    const auto& kind = parsed.error().kind();
    EXPECT_EQ(kind.tag, c.tag) << c.text;
    EXPECT_EQ(kind.op, c.op) << c.text;
    EXPECT_EQ(kind.similar_op, c.similar) << c.text;
    EXPECT_EQ(kind.description, c.description) << c.text;
    EXPECT_EQ(parsed.error().located_error().message, c.message) << c.text;
    EXPECT_EQ(parsed.error().located_error().start, c.start) << c.text;
    EXPECT_EQ(parsed.error().located_error().end, c.end) << c.text;
  }
}

// The error points only at the first positional argument after a keyword one ("y" at 7..8) and
// names the function.
TEST(RevsetParseTree, PositionalAfterKeyword) {
  auto parsed = parse_program("f(a=x, y)");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind().tag, RevsetParseErrorKind::Tag::kInvalidFunctionArguments);
  EXPECT_EQ(parsed.error().kind().name, "f");
  EXPECT_EQ(parsed.error().located_error().message,
            "Function `f`: Positional argument follows keyword argument");
  EXPECT_EQ(parsed.error().located_error().start, 7u);
  EXPECT_EQ(parsed.error().located_error().end, 8u);
  // Of several invalid arguments, the first one's error is reported.
  auto first = parse_program("f(x^, y^)");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().located_error().start, 3u);
}

// Positions are 1-based line:column of the failure. "x\ny" fails at 2:1, white space only fails
// after it (1:4), and the expected lists show the renamed rules.
TEST(RevsetSyntaxError, PositionsAndExpectedRules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "1:1 expected <expression>"},
      {"   ", "1:4 expected <expression>"},
      {"x y", "1:3 expected <EOI>, `|`, `&`, or `~`"},
      {"x\ny", "2:1 expected <EOI>, `|`, `&`, or `~`"},
      {"x |", "1:4 expected `::`, `..`, `~`, or <primary>"},
      {"f(", "1:3 expected <strict_identifier> or <expression>"},
      {"f(x=)", "1:5 expected <expression>"},
      {"(x", "1:3 expected `@`, `:`, `-`, `+`, `::`, `..`, `|`, `&`, or `~`"},
      {"(x)-(y)", "1:5 expected <EOI>, `-`, `+`, `::`, `..`, `|`, `&`, or `~`"},
      {"x :: y", "1:3 expected <EOI>, `|`, `&`, or `~`"},
      {"x::y::z", "1:6 expected <primary>"},
      {"-x", "1:1 expected <expression>"},
      {"\"abc", "1:5 expected <string_escape> or <string_content>"},
      {"'abc", "1:1 expected <expression>"},
      {"x@y@z", "1:4 expected <EOI>, `-`, `+`, `::`, `..`, `|`, `&`, or `~`"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of(text), want) << text;
}

// The start is the byte offset of the invalid byte, and the shown line replaces it with the
// Unicode replacement character.
TEST(RevsetSyntaxError, NonUtf8FailsAtTheInvalidByte) {
  auto parsed = parse_program("ab\xff");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().located_error().start, 2u);
  EXPECT_EQ(parsed.error().located_error().line_text, "ab\xEF\xBF\xBD");
}

TEST(RevsetSyntaxError, RendersSixLines) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x y",
       " --> 1:3\n  |\n1 | x y\n  |   ^---\n  |\n  = expected <EOI>, `|`, `&`, or `~`"},
      {"\tx y",
       " --> 1:4\n  |\n1 | \tx y\n  | \t  ^---\n  |\n  = expected <EOI>, `|`, `&`, or `~`"},
      {"\n\n\n\n\n\n\n\n\nx y",
       "  --> 10:3\n   |\n10 | x y\n   |   ^---\n   |\n   = expected <EOI>, `|`, `&`, or `~`"},
      {"x^", " --> 1:2\n  |\n1 | x^\n  |  ^\n  |\n  = `^` is not a postfix operator"},
      {"f(a=x, yy)",
       " --> 1:8\n  |\n1 | f(a=x, yy)\n  |        ^^\n  |\n"
       "  = Function `f`: Positional argument follows keyword argument"},
      {"f(a=x,\nyyy)",
       " --> 2:1\n  |\n2 | yyy)\n  | ^-^\n  |\n"
       "  = Function `f`: Positional argument follows keyword argument"},
      {"f(a=x, y-\n-z)",
       " --> 1:8\n  |\n1 | f(a=x, y-\n2 | -z)\n  |  ^-----^\n  |\n"
       "  = Function `f`: Positional argument follows keyword argument"},
  };
  for (const auto& [text, want] : cases) {
    auto parsed = parse_program(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), want) << text;
  }
}

// A position at a line end shows the line-end bytes as visible characters; a span over more than
// three lines shows its first and last line with "..." between them.
TEST(RevsetSyntaxError, ShowsLineEndsWhereItPointsAtOne) {
  const auto e = dsl_util::LocatedError::at_position("ab\r\ncd", 2, "m");
  EXPECT_EQ(e.render(), " --> 1:3\n  |\n1 | ab\xE2\x90\x8D\xE2\x90\x8A\n  |   ^---\n  |\n  = m");
  const auto span = dsl_util::LocatedError::at_span("a\n\n\nbc", 0, 5, "m");
  EXPECT_EQ(span.render(), " --> 1:1\n  |\n1 | a\n  | ...\n4 | bc\n  | ^\n  |\n  = m");
}

// Rules that render alike are merged, so the three `::` rules show as one. Negative rules render
// as "unexpected". A list with nothing to show, as compat_sub_op alone, gives "unknown parsing
// error".
TEST(RevsetSyntaxError, RuleRenaming) {
  EXPECT_EQ(rename_rules_in_syntax_error({Rule::dag_range_pre_op, Rule::dag_range_all_op,
                                          Rule::compat_dag_range_pre_op, Rule::primary},
                                         {}),
            "expected `::` or <primary>");
  EXPECT_EQ(rename_rules_in_syntax_error({}, {Rule::compat_add_op, Rule::children_op}),
            "unexpected `+`");
  EXPECT_EQ(rename_rules_in_syntax_error({Rule::EOI}, {Rule::at_op}),
            "unexpected `@`; expected <EOI>");
  EXPECT_EQ(rename_rules_in_syntax_error({Rule::compat_sub_op}, {}), "unknown parsing error");
}

// Hyphens, dots, '+', '*' and '/' may join parts, and non-ASCII letters count. A trailing '-' or
// '+', a leading '-' or '.', doubled separators such as "a..b", and invalid UTF-8 all stop the
// match short.
TEST(RevsetGrammar, Identifiers) {
  for (const char* whole : {"foo", "foo-bar", "foo--bar", "a.b+c", "x*y", "a/b/c", "1abc", "1.2.3",
                            "\xC3\xA9" "1", "_", "/", "*"}) {
    EXPECT_TRUE(is_identifier(whole)) << whole;
  }
  for (const char* not_whole : {"foo-", "a+", "a..b", "a-.b", "a+-b", "x@y", "a b", "-a", ".a", "@",
                                "", "a\xff"}) {
    EXPECT_FALSE(is_identifier(not_whole)) << not_whole;
  }
}

// Builds n openers, a middle and n closers; each shape below nests some construct 100000 times, or
// parentheses once past the bound.
TEST(RevsetGrammar, TooDeepNestingIsAnError) {
  const auto deep = [](std::string open, std::string middle, std::string close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // 256 levels of parentheses or calls are accepted; 257 already fail.
  EXPECT_TRUE(parse_program(deep("(", "x", ")", 256)));
  EXPECT_TRUE(parse_program(deep("f(", "x", ")", 256)));
  const std::string shapes[] = {
      deep("(", "x", ")", 257),         deep("(", "x", ")", 100000),
      deep("f(", "x", ")", 100000),     deep("a:", "x", "", 100000),
      deep("~", "x", "", 100000),       deep("", "x", "-", 100000),
      deep("", "x", "+", 100000),       deep("x & ", "x", "", 100000),
      deep("x ~ ", "x", "", 100000),    deep("", "x", " & x", 100000),
      deep("f(a=", "x", ")", 100000),   deep("(~", "x", ")", 100000),
      deep("(", "x", ")", 100000) + "(",
  };
  // Every deep shape, whether prefix, postfix, infix chain, pattern value or call, fails with the
  // same kExpression message and not a syntax error.
  for (const std::string& text : shapes) {
    auto parsed = parse_program(text);
    ASSERT_FALSE(parsed) << text.substr(0, 20);
    EXPECT_EQ(parsed.error().kind().tag, RevsetParseErrorKind::Tag::kExpression);
    EXPECT_EQ(parsed.error().located_error().message, "Expression is nested too deeply");
  }
  // A wide union is not deep.
  EXPECT_TRUE(parse_program(deep("", "x", " | x", 100000)));
}

// Fixed seed 27 and texts of at most nine tokens; memoizing must change neither results nor error
// positions and messages.
TEST(RevsetGrammar, MemoAgreesWithPlainBacktracking) {
  const std::string_view alphabet[] = {"x", "y", "(", ")", "-", "+", "^", ":", "::", "..", "|",
                                       "&", "~", " ", "@", "f(", ",", "=", "\"", "'", "a:"};
  std::mt19937 rng(27);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 10);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    EXPECT_EQ(error_of(text, {.memoize = true}), error_of(text, {.memoize = false})) << text;
  }
}

// The grammar's tree of `text` from one kind of run, as nested
// "rule@start..end(children)", or "fails".
std::string grammar_tree(std::string_view text, bool memoize, dsl::Recording recording) {
  dsl::PegTree tree;
  dsl::PegFailure failure;
  if (!dsl::run_revset_grammar(text, memoize, recording, &tree, &failure)) return "fails";
  std::string out;
  const auto dump = [&](auto& self, dsl::Pair<Rule> pair) -> void {
    out += std::string(rule_name(pair.rule())) + "@" + std::to_string(pair.start()) + ".." +
           std::to_string(pair.end()) + "(";
    for (size_t i = 0; i < pair.child_count(); ++i) self(self, pair.child(i));
    out += ")";
  };
  for (const uint32_t id : tree.top) dump(dump, dsl::Pair<Rule>(&tree, id));
  return out;
}

// A run without failure records skips alternatives that cannot match and
// reads each name once: it must accept the same texts with the same trees
// as the run that tries every alternative in order.
TEST(RevsetGrammar, UnrecordedRunAgreesWithRecordedRun) {
  const std::string_view alphabet[] = {
      "x",  "ab", "a-b", "a.b", "(",  ")",  "-",  "+",   "^",  ":",   "::", "..", "|",  "&",
      "~",  " ",  "@",   "f(",  ",",  "=",  "\"", "'", "a:", "a=",  "\"s\"", "'r'", "x@y",
      "f", "\t", "*", "/", "\xC3\xA9", "\xff", "g_1(", "a+b", "--"};
  // The accepted count below checks that the random texts get past their first token often enough
  // to exercise the grammar.
  std::mt19937 rng(28);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    const std::string recorded = grammar_tree(text, true, dsl::Recording::kOn);
    EXPECT_EQ(grammar_tree(text, true, dsl::Recording::kOff), recorded) << text;
    EXPECT_EQ(grammar_tree(text, false, dsl::Recording::kOff), recorded) << text;
    accepted += recorded != "fails";
  }
  EXPECT_GT(accepted, 1000);  // the inputs reach far into the grammar
}

// Texts cut inside nested calls, parentheses and pattern values fail where
// the cut is, after every level has been tried by each alternative.
TEST(RevsetGrammar, MemoAgreesOnTextsCutInsideNesting) {
  // Every cut length from empty to the whole text is tried, including cuts inside the pattern
  // value and the doubled parentheses.
  const std::string nested = "f((g(a:(x | (y)-)::) & ~h(((z, 1)))))";
  for (size_t n = 0; n <= nested.size(); ++n) {
    const std::string text = nested.substr(0, n);
    EXPECT_EQ(error_of(text, {.memoize = true}), error_of(text, {.memoize = false})) << text;
  }
}

// Each level replays what the level inside it recorded: the records must not
// multiply with the depth.
TEST(RevsetGrammar, DeepNestingCutShortFailsAtTheCut) {
  // Sixty levels alternate "f((" and "(g(a:" before "x"; the failure is one column past the end,
  // since the text ends unclosed.
  std::string text;
  for (int i = 0; i < 60; ++i) text += i % 2 == 0 ? "f((" : "(g(a:";
  text += "x";
  EXPECT_EQ(error_of(text), "1:" + std::to_string(text.size() + 1) +
                                " expected `@`, `:`, `-`, `+`, `::`, `..`, `|`, `&`, or `~`");
}

// A position reached at two nesting depths in turn (unclosed pattern values
// inside unclosed calls) is read once per depth: each repetition here used
// to double the work.
TEST(RevsetGrammar, PositionReachedAtSeveralDepthsIsReadOncePerDepth) {
  // Each repetition is 15 bytes, so 24 make 360, and the failure is at column 361, just past the
  // end.
  std::string text;
  for (int i = 0; i < 24; ++i) text += "a:a:(((f(a:((f(";
  EXPECT_EQ(error_of(text), "1:361 expected <strict_identifier> or <expression>");
}

// A random revision set in the shapes people write (names, literals,
// remote and workspace symbols, calls with positional and keyword
// arguments, patterns, ranges, neighbours, negations, unions, white space),
// with a few of its pieces cut out or doubled so that some fail.
class RandomRevset {
 public:
  // The same seed gives the same sequence of texts.
  explicit RandomRevset(unsigned seed) : rng_(seed) {}

  // Builds an expression of depth 3, then makes zero to two edits, each deleting or doubling one
  // to three bytes at a random offset. An edit may split an escape or a multi-byte character,
  // which is how some texts fail.
  std::string text() {
    std::string s = expression(3);
    for (int cuts = static_cast<int>(rng_() % 3); cuts-- > 0 && !s.empty();) {
      const size_t at = rng_() % s.size();
      const size_t n = 1 + rng_() % 3;
      if (rng_() % 2 == 0) {
        s.erase(at, n);
      } else {
        s.insert(at, s.substr(at, n));
      }
    }
    return s;
  }

 private:
  std::string pick(std::initializer_list<std::string_view> options) {
    return std::string(options.begin()[rng_() % options.size()]);
  }
  // The empty choice appears three times in seven, so most joins have no white space.
  std::string space() { return pick({"", "", "", " ", "  ", "\t", "\n"}); }
  std::string symbol() {
    return pick({"x", "main", "feature-x", "release/1.2", "a.b", "v1+2", "x--y", "*", "_", "1", "\xC3\xA9t\xC3\xA9",
                 "\"s\"", "\"a\\\"b\\x41\\xff\\e\"", "\"\"", "'r\\'", "''"});
  }
  // At depth 0 or below, only the three leaf cases can come up, so recursion ends. Case 6 falls to
  // the default and gives another symbol.
  std::string primary(int depth) {
    switch (depth <= 0 ? rng_() % 3 : rng_() % 7) {
      case 0: return symbol();
      case 1: return symbol() + "@" + pick({"", "origin", "\"o\"", "'w'"});
      case 2: return pick({"@", "x", "root()", "all()"});
      case 3: return "(" + space() + expression(depth - 1) + space() + ")";
      case 4: {
        std::string call = pick({"f", "ancestors", "g_1", "author"}) + "(" + space();
        const int n = static_cast<int>(rng_() % 4);
        for (int i = 0; i < n; ++i) {
          if (i > 0) call += space() + "," + space();
          if (i > 0 && rng_() % 3 == 0) call += pick({"depth", "a.b", "k"}) + space() + "=" + space();
          call += expression(depth - 1);
        }
        if (n > 0 && rng_() % 4 == 0) call += space() + ",";
        return call + space() + ")";
      }
      case 5: return pick({"author", "a", "glob", "x-y"}) + ":" + neighbors(depth - 1);
      default: return symbol();
    }
  }
  // n is 0 to 3 and the loop runs n-1 times, so zero to two suffixes are added; '^' among them is
  // an older-notation operator that fails.
  std::string neighbors(int depth) {
    std::string s = primary(depth);
    for (int n = static_cast<int>(rng_() % 4); n-- > 1;) s += pick({"-", "+", "-", "^"});
    return s;
  }
  // Half the operands are plain neighbour chains; ':' among the range forms yields the
  // older-notation errors.
  std::string operand(int depth) {
    switch (rng_() % 8) {
      case 0: return pick({"::", ".."}) + neighbors(depth);
      case 1: return neighbors(depth) + pick({"::", "..", ":"});
      case 2: return neighbors(depth) + pick({"::", "..", ":"}) + neighbors(depth);
      case 3: return pick({"::", ".."});
      default: return neighbors(depth);
    }
  }
  // The loop adds one "~" only when n is 3 (one chance in four). The infix loop adds zero to two
  // more operands, with '+' and '-' giving older-notation errors.
  std::string expression(int depth) {
    std::string s;
    for (int n = static_cast<int>(rng_() % 4); n-- > 2;) s += "~" + space();
    s += operand(depth);
    for (int n = static_cast<int>(rng_() % 4); n-- > 1;) {
      s += space() + pick({"|", "&", "~", "|", "+", "-"}) + space();
      if (rng_() % 5 == 0) s += "~" + space();
      s += operand(depth);
    }
    return s;
  }

  std::mt19937 rng_;
};

// The one-pass reader makes the grammar's choices: every text, read either
// way, gets the same tree or the same error, and most of those accepted are
// read in one pass.
TEST(RevsetOnePass, AgreesWithTheGrammarRun) {
  RandomRevset random(29);
  int accepted = 0;
  int read_in_one_pass = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random.text();
    const std::string want = error_of(text, {.one_pass = false});
    EXPECT_EQ(error_of(text), want) << text;
    accepted += want.starts_with("ok: ");
    read_in_one_pass += dsl::read_revset_in_one_pass(text).has_value();
  }
  EXPECT_GT(accepted, 5000);
  EXPECT_GT(read_in_one_pass, accepted * 9 / 10);
}

// Random tokens, including backslashes, half escapes and a lone invalid byte, check that a decline
// always leads to the same error text.
TEST(RevsetOnePass, AgreesOnShortTextsOfAnyTokens) {
  const std::string_view alphabet[] = {
      "x",  "ab", "a-b", "a.b", "(",  ")",  "-",  "+",   "^",  ":",   "::", "..", "|",  "&",
      "~",  " ",  "@",   "f(",  ",",  "=",  "\"", "'", "a:", "a=",  "\"s\"", "'r'", "x@y",
      "f", "\t", "*", "/", "\xC3\xA9", "\xff", "g_1(", "a+b", "--", "\\", "\\x4", "."};
  std::mt19937 rng(30);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    EXPECT_EQ(error_of(text), error_of(text, {.one_pass = false})) << text;
  }
}

// What it leaves to the grammar run: the older operators and everything
// else the tree builder or the grammar reports, and nesting near the bounds.
TEST(RevsetOnePass, DeclinesErrorsAndDeepNesting) {
  // Texts the reader must read itself; those below must be declined because they are errors for
  // the tree builder or the grammar.
  const std::string_view read[] = {
      "x", "  main@origin \n", "f(a, b=c,)", "author:x-", "~x::y | z & w ~ v", "::", "x..", "'r'@\"o\"",
      "(x | y) | z", "@-+", "f( )", "a:b:c", "\"\\x41\"",
  };
  for (const std::string_view text : read) EXPECT_TRUE(dsl::read_revset_in_one_pass(text)) << text;
  const std::string_view declined[] = {
      "x^", "x + y", "x - y", "x:", ":x", "x:y:", "f(a=x, y)", "x y", "f(", "\"\\q\"", "'r", "ab\xff", "",
  };
  for (const std::string_view text : declined) EXPECT_FALSE(dsl::read_revset_in_one_pass(text)) << text;
  // 250 levels are below the grammar's 256 but near enough that the reader declines, for
  // parentheses, negations, postfix chains and intersection chains alike.
  EXPECT_FALSE(dsl::read_revset_in_one_pass(std::string(250, '(') + "x" + std::string(250, ')')));
  EXPECT_FALSE(dsl::read_revset_in_one_pass(std::string(250, '~') + "x"));
  EXPECT_FALSE(dsl::read_revset_in_one_pass("x" + std::string(250, '-')));
  std::string chain = "x";
  for (int i = 0; i < 250; ++i) chain += " & x";
  EXPECT_FALSE(dsl::read_revset_in_one_pass(chain));
  // A union of 10000 operands is flat, so it is read and not declined.
  std::string wide = "x";
  for (int i = 0; i < 10000; ++i) wide += " | x";
  EXPECT_TRUE(dsl::read_revset_in_one_pass(wide));
}

// Quoted and bare literals are read alike. A failure's span covers the whole text (0 to its size),
// and a call is not a literal.
TEST(RevsetLiterals, ExpectIntegerLiteral) {
  const std::pair<std::string_view, std::optional<uint64_t>> cases[] = {
      {"\"+5\"", 5}, {"007", 7}, {"18446744073709551615", UINT64_MAX},
      {"\"\"", std::nullopt}, {"\"-1\"", std::nullopt}, {"\"+\"", std::nullopt},
      {"1x", std::nullopt}, {"18446744073709551616", std::nullopt}, {"f()", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto node = parse_program(text);
    ASSERT_TRUE(node) << text;
    auto value = expect_integer_literal("integer", *node);
    if (want) {
      EXPECT_EQ(value.value(), *want) << text;
    } else {
      ASSERT_FALSE(value) << text;
      EXPECT_EQ(value.error().located_error().message, "Expected integer") << text;
      EXPECT_EQ(value.error().located_error().start, 0u);
      EXPECT_EQ(value.error().located_error().end, text.size());
    }
  }
  auto call = parse_program("f(x)");
  auto text = expect_string_literal("string", *call);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().located_error().message, "Expected string");
}

// Wrapping for an alias yields kInAliasExpansion, with a message naming the alias and its
// parameters, and keeps the inner error as its source. Wrapping again for a function parameter
// names the parameter instead.
TEST(RevsetErrors, WrapsAndShowsSources) {
  const Span span{"abc", 0, 3};
  auto inner = RevsetParseError::with_span(
      RevsetParseErrorKind::text(RevsetParseErrorKind::Tag::kExpression, "inner"), span);
  const std::string params[] = {"a", "b"};
  auto outer = RevsetParseError::within_alias_expansion(
      std::move(inner), dsl_util::AliasId::function("f", params), span);
  EXPECT_EQ(outer.kind().tag, RevsetParseErrorKind::Tag::kInAliasExpansion);
  EXPECT_EQ(outer.located_error().message, "In alias `f(a, b)`");
  ASSERT_TRUE(outer.source());
  EXPECT_NE(outer.source()->message().find("= inner"), std::string::npos);
  auto param = RevsetParseError::within_alias_expansion(
      std::move(outer), dsl_util::AliasId::function_parameter("p"), span);
  EXPECT_EQ(param.located_error().message, "In function parameter `p`");
  EXPECT_EQ(param.debug_string().substr(0, 54),
            "RevsetParseError { kind: InParameterExpansion(\"p\"), lo");
}

}  // namespace
}  // namespace vz_lib::revset_parser
