/*
 * Checks the scope lines on small sources: which extensions get a compiled query, which scopes
 * enclose a given 0-based top line and their 1-based numbers, dedup per text line and the line
 * cap, tab expansion, Go's switch kinds, and that a reused ScopeIndex gives the same answers as
 * the one-shot function.
 */
#include "command/diff/context.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// Keeps only the line numbers, for easy comparison.
std::vector<uint32_t> numbers(const std::vector<ContextLine>& lines) {
  std::vector<uint32_t> out;
  for (const auto& l : lines) out.push_back(l.number);
  return out;
}

// The trailing comments give the 1-based numbers that ContextLine reports; rows are one less.
constexpr std::string_view kRust =
    "mod outer {\n"                  // 1
    "    impl Thing {\n"             // 2
    "        fn method(&self) {\n"   // 3
    "            let a = 1;\n"       // 4
    "            let b = 2;\n"       // 5
    "        }\n"                    // 6
    "    }\n"                        // 7
    "}\n";                           // 8

TEST(LanguageContexts, EveryRowCompiles) {
  const auto& rows = language_contexts();
  std::vector<std::string> extensions;
  for (const auto& [ext, ctx] : rows) extensions.emplace_back(ext);
  EXPECT_EQ(extensions, (std::vector<std::string>{"rs", "ts", "tsx", "js", "jsx", "py", "go", "cs"}));
  // 12 and 8 are the lengths of the Rust and Go kind lists, one pattern per kind.
  EXPECT_EQ(rows[0].second->query.pattern_count(), 12u);
  EXPECT_EQ(rows[6].second->query.pattern_count(), 8u);
}

TEST(ContextLines, EnclosingScopesOutermostFirst) {
  const auto lines = compute_context_lines(kRust, "src/lib.rs", 4, 5, true, 4);
  EXPECT_EQ(numbers(lines), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(lines[1].text, "    impl Thing {");
  EXPECT_TRUE(compute_context_lines(kRust, "src/lib.rs", 0, 5, true, 4).empty());
  EXPECT_TRUE(compute_context_lines(kRust, "src/lib.rs", 4, 5, false, 4).empty());
  // md is not in the extension table.
  EXPECT_TRUE(compute_context_lines(kRust, "README.md", 4, 5, true, 4).empty());
  EXPECT_TRUE(compute_context_lines(kRust, "a.unknown", 4, 5, true, 4).empty());
}

TEST(ContextLines, AScopeEndingOnTheTopLineCountsOneEndingAboveDoesNot) {
  // The method's last line is row 5 (0-based): it still encloses top 5.
  EXPECT_EQ(numbers(compute_context_lines(kRust, "a.rs", 5, 5, true, 4)), (std::vector<uint32_t>{1, 2, 3}));
  // Row 6 is the impl's closing line; the method ended on row 5 and drops out.
  EXPECT_EQ(numbers(compute_context_lines(kRust, "a.rs", 6, 5, true, 4)), (std::vector<uint32_t>{1, 2}));
}

TEST(ContextLines, OneLinePerTextLineAndTheOutermostWin) {
  const std::string same_line = "fn f() {\n    if x { let g = |a| {\n        a\n    }; }\n}\n";
  // The if and the closure both start on row 1; only the if, found first, gives that line.
  EXPECT_EQ(numbers(compute_context_lines(same_line, "a.rs", 2, 5, true, 4)), (std::vector<uint32_t>{1, 2}));
  std::string deep;
  for (int i = 0; i < 7; ++i) deep += std::string(i * 2, ' ') + "if a {\n";
  deep += "x\n";
  for (int i = 0; i < 7; ++i) deep += "}\n";
  deep = "fn f() {\n" + deep + "}\n";
  // Eight scopes enclose the x line on row 8; the cap of 5 keeps the outermost five.
  EXPECT_EQ(numbers(compute_context_lines(deep, "a.rs", 8, 5, true, 4)), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(ContextLines, TabsAreExpanded) {
  const std::string text = "fn f() {\n\tif a {\n\t\tx();\n\t}\n}\n";
  const auto lines = compute_context_lines(text, "a.rs", 2, 5, true, 4);
  ASSERT_EQ(lines.size(), 2u);
  // The tab is expanded to 4 spaces.
  EXPECT_EQ(lines[1].text, "    if a {");
}

TEST(ContextLines, GoSwitchesAreScopes) {
  const std::string go = "package p\nfunc f(x int) {\n\tswitch x {\n\tcase 1:\n\t\tg()\n\t}\n}\n";
  // The switch is an expression_switch_statement, so it counts; the case clause is no listed kind
  // and adds nothing.
  EXPECT_EQ(numbers(compute_context_lines(go, "a.go", 4, 5, true, 4)), (std::vector<uint32_t>{2, 3}));
}

TEST(ScopeIndex, AnswersEveryTopLineFromOneParse) {
  const ScopeIndex index(kRust, "a.rs");
  // The three scopes are mod, impl and fn.
  EXPECT_EQ(index.scope_count(), 3u);
  for (size_t top = 0; top < 9; ++top) {
    EXPECT_EQ(index.lines_at(top, 5, 4), compute_context_lines(kRust, "a.rs", top, 5, true, 4)) << top;
  }
}

}  // namespace
}  // namespace ombrel_cli
