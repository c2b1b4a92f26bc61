/*
 * Tests alias expansion in the revset and fileset parsers, plus the AliasId and argument-count
 * helpers it relies on. The `expand` helper parses a text, folds it through an AliasExpander built
 * over the fixture table and renders either the debug tree or the error chain as one string. Each
 * expected tree shows that nodes inside an expansion carry spans within the alias definition's
 * text, while the AliasExpanded wrapper carries the span of the use. Errors are checked layer by
 * layer through their `source()` chain, outermost alias first.
 */
#include "vz_lib/alias_expander.h"

#include <gtest/gtest.h>

#include <string>

#include "vz_lib/fileset.h"
#include "vz_lib/fileset_parser.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::dsl_util {
namespace {

namespace rp = revset_parser;

// Fixture table: rec1 and rec2 refer to each other, bad's definition cannot be parsed, and chain_x
// leads through chain_y to the call h(). over has overloads with 0, 1 and 3 parameters, range with
// 1 or 2, and g's one-parameter overload calls its two-parameter one.
AliasesMap revset_aliases() {
  AliasesMap m;
  m.symbol_aliases["x"] = {"y | z", {}};
  m.symbol_aliases["rec1"] = {"rec2", {}};
  m.symbol_aliases["rec2"] = {"rec1", {}};
  m.symbol_aliases["bad"] = {"(", {}};
  m.symbol_aliases["chain_x"] = {"chain_y", {}};
  m.symbol_aliases["chain_y"] = {"h()", {}};
  m.function_aliases["f"] = {{{"a"}, "a & b", {}}};
  m.function_aliases["over"] = {{{}, "none()", {}}, {{"a"}, "a", {}}, {{"a", "b", "c"}, "a", {}}};
  m.function_aliases["range"] = {{{"a"}, "a", {}}, {{"a", "b"}, "a", {}}};
  m.function_aliases["two"] = {{{"a", "b"}, "a | b", {}}};
  m.function_aliases["g"] = {{{"x"}, "g(x, y)", {}}, {{"x", "y"}, "x", {}}};
  m.function_aliases["inner"] = {{{"p"}, "q | p", {}}};
  m.function_aliases["outer"] = {{{"q"}, "inner(q)", {}}};
  m.function_aliases["int"] = {{{"n"}, "n", {}}};
  m.pattern_aliases["pat"] = {"p", "p | p", {}};
  return m;
}

// Gives "parse error" if the text does not parse. On an expansion failure it gives the top message
// and " @" with its start offset, then each nested source's message cut to the part after its last
// "= ". The default table is rebuilt on every call.
std::string expand(std::string_view text, const AliasesMap& aliases = revset_aliases()) {
  auto parsed = rp::parse_program(text);
  if (!parsed) return "parse error";
  const rp::AliasLocals locals;
  rp::AliasExpander expander(aliases, locals);
  auto expanded = expander.fold_expression(std::move(*parsed));
  if (!expanded) {
    std::string out = expanded.error().located_error().message + " @" +
                      std::to_string(expanded.error().located_error().start);
    for (auto source = expanded.error().source(); source; source = source->source()) {
      const std::string m = source->message();
      out += " / " + m.substr(m.rfind("= ") + 2);
    }
    return out;
  }
  return rp::debug_tree(*expanded);
}

// Spans inside an expansion refer to the definition text: for "x", y@0..1 and z@4..5 come from "y
// | z", while the wrapper's @0..1 is the use. For "outer(o)", the q in inner's body stays an
// Identifier, so a parameter does not reach into the body of an alias it calls. For "pat:v", the
// value is substituted once per use of p. Names with no alias, and string literals, are left as
// they are.
TEST(AliasExpansion, ReplacesUsesWithTheirExpansion) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x", R"x(AliasExpanded("x", UnionAll(Identifier("y")@0..1, Identifier("z")@4..5)@0..5)@0..1)x"},
      {"f(c)",
       R"x(AliasExpanded("f(a)", Binary(Intersection, AliasExpanded("a", Identifier("c")@2..3)@0..1, Identifier("b")@4..5)@0..5)@0..4)x"},
      {"x | x",
       R"x(UnionAll(AliasExpanded("x", UnionAll(Identifier("y")@0..1, Identifier("z")@4..5)@0..5)@0..1, AliasExpanded("x", UnionAll(Identifier("y")@0..1, Identifier("z")@4..5)@0..5)@4..5)@0..5)x"},
      {"g(w)",
       R"x(AliasExpanded("g(x)", AliasExpanded("g(x, y)", AliasExpanded("x", AliasExpanded("x", Identifier("w")@2..3)@2..3)@0..1)@0..7)@0..4)x"},
      {"outer(o)",
       R"x(AliasExpanded("outer(q)", AliasExpanded("inner(p)", UnionAll(Identifier("q")@0..1, AliasExpanded("p", AliasExpanded("q", Identifier("o")@6..7)@6..7)@4..5)@0..5)@0..8)@0..8)x"},
      {"pat:v",
       R"x(AliasExpanded("pat:p", UnionAll(AliasExpanded("p", Identifier("v")@4..5)@0..1, AliasExpanded("p", Identifier("v")@4..5)@4..5)@0..5)@0..5)x"},
      {"h(y)", R"x(FunctionCall("h"@0..1, [Identifier("y")@2..3], [], args@2..3)@0..4)x"},
      {"\"x\"", R"x(String("x")@0..3)x"},
  };
  // Streaming the input names the failing case in the test output.
  for (const auto& [text, want] : cases) EXPECT_EQ(expand(text), want) << text;
}

// Each offset is where the error points in the input. "over(" is 5 bytes, so the arguments start
// at @5. The empty argument list of "range()" sits at @6. The keyword argument "k=q" starts at @7.
// For "bad | bad" only the first use is reported, at @0, with the definition's own syntax error
// below it.
TEST(AliasExpansion, Errors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"rec1", "In alias `rec1` @0 / In alias `rec2` / Alias `rec1` expanded recursively"},
      {"over(p, q)", "Function `over`: Expected 0, 1, 3 arguments @5"},
      {"range()", "Function `range`: Expected 1 to 2 arguments @6"},
      {"two(p)", "Function `two`: Expected 2 arguments @4"},
      {"two(p, k=q)", "Function `two`: Unexpected keyword arguments @7"},
      {"bad | bad", "In alias `bad` @0 / expected <expression>"},
      {"pat:rec1", "In alias `rec1` @4 / In alias `rec2` / Alias `rec1` expanded recursively"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(expand(text), want) << text;
}

// A literal is read beneath its alias wrappers, and the error gets one layer per alias, outermost
// first. End 7 is the end of "chain_x" in the input. End 3 is the end of "h()" in chain_y's
// definition.
TEST(AliasExpansion, LiteralsAreReadThroughTheirAliases) {
  const AliasesMap aliases = revset_aliases();
  const rp::AliasLocals locals;
  rp::AliasExpander expander(aliases, locals);
  auto chain = expander.fold_expression(rp::parse_program("chain_x").value()).value();
  auto text = rp::expect_string_literal("string", chain);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().located_error().message, "In alias `chain_x`");
  EXPECT_EQ(text.error().located_error().end, 7u);
  // The cast relies on the source layer being an ErrorValue holding a RevsetParseError.
  const auto& middle = static_cast<const ErrorValue<rp::RevsetParseError>&>(*text.error().source());
  EXPECT_EQ(middle.value().located_error().message, "In alias `chain_y`");
  const auto& inner = static_cast<const ErrorValue<rp::RevsetParseError>&>(*middle.source());
  EXPECT_EQ(inner.value().located_error().message, "Expected string");
  EXPECT_EQ(inner.value().located_error().end, 3u);

  // A function parameter adds its own "In function parameter" layer beneath the alias layer.
  auto param = expander.fold_expression(rp::parse_program("int(h())").value()).value();
  auto number = rp::expect_integer_literal("integer", param);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().located_error().message, "In alias `int(n)`");
  EXPECT_NE(number.error().source()->message().find("In function parameter `n`"), std::string::npos);
}

TEST(AliasExpansion, OuterLocalsAndEmptyTables) {
  const AliasesMap empty;
  rp::AliasLocals locals;
  locals.emplace("here", rp::parse_program("there").value());
  rp::AliasExpander expander(empty, locals);
  EXPECT_EQ(rp::debug_tree(expander.fold_expression(rp::parse_program("here | y").value()).value()),
            R"x(UnionAll(AliasExpanded("here", Identifier("there")@0..5)@0..4, Identifier("y")@7..8)@0..8)x");
  const rp::AliasLocals none;
  rp::AliasExpander plain(empty, none);
  for (const char* text : {"x | f(y, k=z) & ~a:b", "x@y | @ | .. | ::"}) {
    auto node = rp::parse_program(text).value();
    const std::string before = rp::debug_tree(node);
    EXPECT_EQ(rp::debug_tree(plain.fold_expression(std::move(node)).value()), before);
  }
}

// The fileset language wraps resolution errors the same way. The chain runs from docs to notes to
// the invalid pattern kind "bogus:", and start 4 is where "docs" sits in "x | docs".
TEST(AliasExpansion, FilesetAliasesWrapResolutionErrors) {
  AliasesMap aliases;
  aliases.symbol_aliases["docs"] = {"glob:'*.md' | notes", {}};
  aliases.symbol_aliases["notes"] = {"bogus:x", {}};
  aliases.pattern_aliases["p"] = {"v", "file:v", {}};
  const fileset_parser::AliasLocals locals;
  fileset_parser::AliasExpander expander(aliases, locals);
  // The same directory is given as both paths, since only pattern resolution is under test.
  const repo_path::RepoPathUiConverter converter{"/w", "/w"};
  fileset::FilesetDiagnostics diagnostics;

  auto docs = expander.fold_expression(fileset_parser::parse_program("x | docs").value()).value();
  auto resolved = fileset::resolve_expression(diagnostics, converter, docs);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().located_error().message, "In alias `docs`");
  EXPECT_EQ(resolved.error().located_error().start, 4u);
  const auto notes = resolved.error().source();
  EXPECT_NE(notes->message().find("In alias `notes`"), std::string::npos);
  EXPECT_NE(notes->source()->message().find("Invalid file pattern"), std::string::npos);
  EXPECT_EQ(notes->source()->source()->message(), "Invalid file pattern kind `bogus:`");

  auto pattern = expander.fold_expression(fileset_parser::parse_program("p:f()").value()).value();
  auto value_error = fileset::resolve_expression(diagnostics, converter, pattern);
  ASSERT_FALSE(value_error);
  EXPECT_EQ(value_error.error().located_error().message, "In alias `p:v`");
  EXPECT_NE(value_error.error().source()->message().find("In function parameter `v`"),
            std::string::npos);
}

// Function ids with the same name but different parameter lists differ, and a symbol differs from
// a function parameter of the same name by kind alone.
TEST(AliasIds, DisplayAndEquality) {
  const std::string ab[] = {"a", "b"};
  const std::string x[] = {"x"};
  const std::string xy[] = {"x", "y"};
  EXPECT_EQ(AliasId::function("f", {}).display(), "f()");
  EXPECT_EQ(AliasId::function("f", ab).display(), "f(a, b)");
  EXPECT_EQ(AliasId::pattern("g", "p").display(), "g:p");
  EXPECT_FALSE(AliasId::function("f", x) == AliasId::function("f", xy));
  EXPECT_FALSE(AliasId::symbol("f") == AliasId::function_parameter("f"));
  EXPECT_TRUE(AliasId::function("f", x) == AliasId::function("f", x));
}

TEST(ArgumentChecks, MessagesAndSpans) {
  // The static vector keeps every parsed tree alive for the whole test, so the pointers that are
  // returned stay in use after the lambda returns.
  const auto call = [](std::string_view text) {
    static std::vector<rp::ExpressionNode> keep;
    keep.push_back(rp::parse_program(text).value());
    return &*std::get<rp::FunctionCall>(keep.back().kind.v).call;
  };
  // The error span covers only the keyword arguments, "y=z".
  auto kw = call("f(x, y=z)")->expect_exact_arguments(1);
  EXPECT_EQ(kw.error().message, "Unexpected keyword arguments");
  EXPECT_EQ(kw.error().span.as_str(), "y=z");
  EXPECT_EQ(call("f(a=1, b=2)")->expect_no_arguments().error().span.as_str(), "a=1, b=2");
  // Keyword arguments are rejected before the count is checked, even when the count would fit.
  EXPECT_EQ(call("f(y=z)")->expect_arguments(1, 1).error().message, "Unexpected keyword arguments");
  // Here the second number counts optional arguments: (1, 1) allows 1 to 2. The span starts at 2,
  // the empty argument list right after "f(".
  auto count = call("f()")->expect_arguments(1, 1);
  EXPECT_EQ(count.error().message, "Expected 1 to 2 arguments");
  EXPECT_EQ(count.error().span.start, 2u);
  // With (0, 1), `first` holds the required arguments and `second` the optional ones; an absent
  // optional one is null.
  auto optional = call("f(x)")->expect_arguments(0, 1).value();
  EXPECT_TRUE(optional.first.empty());
  EXPECT_NE(optional.second[0], nullptr);
  EXPECT_EQ(call("f()")->expect_arguments(0, 1).value().second[0], nullptr);
  // The same argument error converts into either language's parse error with the function name put
  // in front.
  auto two = call("f(x, y)")->expect_exact_arguments(1);
  EXPECT_EQ(rp::RevsetParseError::from(two.error()).located_error().message,
            "Function `f`: Expected 1 arguments");
  EXPECT_EQ(fileset_parser::FilesetParseError::from(two.error()).located_error().message,
            "Function `f`: Expected 1 arguments");
  // With no optional arguments, both given arguments come back as required ones.
  EXPECT_EQ(call("f(x, y)")->expect_arguments(2, 0).value().first.size(), 2u);
}

}  // namespace
}  // namespace vz_lib::dsl_util
