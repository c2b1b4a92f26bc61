/*
 * Table tests for the answer reader and the gh rewrite. They cover character-reference decoding,
 * including the forms left undecoded, and element extraction with its error order and first-match
 * rules. They also check which "gh" words become "omb" and which stay.
 */
#include "command/operate_response.h"

#include <gtest/gtest.h>

#include "command/operate_rewrite.h"

namespace ombrel_cli::command::operate {
namespace {

// Each known name and numeric form decodes. Surrogates, values above U+10FFFF, 2^32, empty or
// non-digit numbers, an upper-case X, unknown names and an "&" without ";" all stay verbatim.
TEST(OperateResponse, CharacterReferences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a &amp;&amp; b", "a && b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#x41;&#66;&#x+43;&#+68;", "ABCD"},
      {"&#xe9;&#XE9;&#x1F600;", "é&#XE9;😀"},
      {"&#xD800;&#x110000;&#4294967296;&#x;&#;&#1a;", "&#xD800;&#x110000;&#4294967296;&#x;&#;&#1a;"},
      {"&nbsp; & b; &amp", "&nbsp; & b; &amp"},
      // Scanning goes on after a kept "&", so the next one still decodes.
      {"&&amp;", "&&"},
      {"&amp;lt;", "&lt;"},
  };
  // Each failure prints the input, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(decode_character_references(c.in), c.out) << c.in;
}

// Rows check that element order and surrounding text do not matter, that the first of two
// duplicate elements wins, that a blank warning is dropped, and that each error comes in command,
// explanation, warning order.
TEST(OperateResponse, Elements) {
  using R = std::expected<OperateResult, ExtractError>;
  struct Case {
    const char* answer;
    R expected;
  } cases[] = {
      {"<warning>careful</warning><explanation> lists </explanation>x<command> git status\n</command>",
       OperateResult{"git status", "lists", "careful"}},
      {"<command>a</command><command>b</command><explanation>e</explanation><warning> </warning>",
       OperateResult{"a", "e", std::nullopt}},
      {"<explanation>e</explanation>", std::unexpected(ExtractError{"command", "Missing <command> tag"})},
      {"<command>a", std::unexpected(ExtractError{"command", "Missing </command> tag"})},
      {"<command>a</command>", std::unexpected(ExtractError{"explanation", "Missing <explanation> tag"})},
      {"<command>a</command><explanation>e</explanation><warning>w",
       std::unexpected(ExtractError{"warning", "Missing </warning> tag"})},
      // The closing tag is looked for after the opening one only.
      {"</command><command>a</command><explanation>e</explanation>", OperateResult{"a", "e", std::nullopt}},
  };
  // The whole expected value is compared, through the defaulted operator== of OperateResult and
  // ExtractError.
  for (const auto& c : cases) EXPECT_EQ(extract_operate_response(c.answer), c.expected) << c.answer;
  EXPECT_EQ(ExtractError({"command", "Missing <command> tag"}).display(),
            "Failed to extract command from AI response: Missing <command> tag");
}

// Besides rewrites in pipelines, lists, substitutions and subshells, rows show what stays: gh as
// an argument, in quotes, inside ghc and as ./gh. An assignment prefix still leaves gh as the
// command name, and the spacing after it is kept.
TEST(OperateResponse, GhCommandWordsBecomeOmb) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"gh pr list", "omb pr list"},
      {"echo gh", "echo gh"},
      {"gh issue list | grep bug", "omb issue list | grep bug"},
      {"git fetch && gh pr checkout 3; gh pr view", "git fetch && omb pr checkout 3; omb pr view"},
      {"echo $(gh api user) `gh auth status`", "echo $(omb api user) `omb auth status`"},
      {"(gh repo view)", "(omb repo view)"},
      {"echo 'gh pr list' \"gh\"", "echo 'gh pr list' \"gh\""},
      {"ghc --version; ./gh x; GH=1 gh  run", "ghc --version; ./gh x; GH=1 omb  run"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_gh_commands(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ombrel_cli::command::operate
