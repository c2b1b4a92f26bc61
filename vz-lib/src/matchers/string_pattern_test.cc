/*
 * Tests for string patterns and the matchers built from them. Patterns are made from a kind name
 * and a text, then checked two ways: through the pattern's own match function and through the
 * matcher that a StringExpression compiles. Other cases check which shortcut matcher kind each
 * pattern turns into, the exact parse-error messages, combined expressions, filtering an ordered
 * map by key, and picking matching lines from a text.
 */
#include "vz_lib/string_pattern.h"

#include <map>

#include <gtest/gtest.h>

namespace vz_lib::string_pattern {
namespace {

// Parses with the given kind and reports the kind, the text and the parse error's message when
// parsing fails, so a bad table row names itself.
StringPattern pat(std::string_view kind, std::string_view text) {
  auto p = StringPattern::from_kind(kind, text);
  EXPECT_TRUE(p.has_value()) << kind << ":" << text << " " << (p ? "" : p.error().message());
  return *p;
}

// Goes through StringExpression so the matcher is built the same way production code builds it,
// shortcuts included.
StringMatcher matcher(std::string_view kind, std::string_view text) {
  return StringExpression::pattern(pat(kind, text)).to_matcher();
}

TEST(StringPatternTest, MatchTable) {
  struct Case {
    const char* kind;
    const char* pattern;
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"exact", "main", "main", true},
      {"exact", "main", "Main", false},
      {"exact-i", "straße", "STRAßE", true},
      {"exact-i", "straße", "STRASSE", false},
      {"exact-i", "é", "É", false},
      {"substring", "fix", "bugfix", true},
      {"substring", "fix", "BUGFIX", false},
      {"substring-i", "Fix", "BUGFIX", true},
      {"substring-i", "Fix", "bugfix", true},
      {"glob", "rel.*", "rel.0", true},
      {"glob", "rel.*", "rel.x/y", true},
      {"glob", "rel.*", "relx", false},
      {"glob", "caf?", "café", false},
      {"glob", "caf??", "café", true},
      {"glob", "a*", "a\nb", true},
      {"glob", "a*", "a", true},
      {"glob", "a*", "ba", false},
      {"glob", "*.c", "x/y.c", true},
      {"glob", "*.c", ".c", true},
      {"glob", "*.c", "y.cc", false},
      {"glob", "*.c", "\n.c", true},
      {"glob", "*c*", "xcx", true},
      {"glob", "*/", "a/", true},
      {"glob", "[a-c]x", "bx", true},
      {"glob", "[!a-c]x", "dx", true},
      {"glob", "[!a-c]x", "ax", false},
      {"glob", "[!a]", "é", true},
      {"glob", "[é-ü]", "ö", true},
      {"glob", "[é-ü]", "e", false},
      {"glob", "{foo,ba?}", "bar", true},
      {"glob", "{foo,ba?}", "fo", false},
      {"glob", "x{,y}", "x", false},
      {"glob", "x{,y}", "xy", true},
      {"glob", "\\*", "*", true},
      {"glob", "\\*", "a", false},
      {"glob", "**/x", "x", true},
      {"glob", "**/x", "a/b/x", true},
      {"glob", "a/**", "a/b/c", true},
      {"glob", "a/**", "a", false},
      {"glob", "a/**/b", "a/b", true},
      {"glob", "a/**/b", "a/x/y/b", true},
      {"glob", "**", "anything/at/all", true},
      {"glob", "a.b", "aXb", false},
      {"glob-i", "MAIN", "main", true},
      {"glob-i", "MAIN", "Main", true},
      {"glob-i", "[A-C]*", "bee", true},
      {"glob-i", "É*", "é", false},
      {"regex", "^r[0-9]+$", "r12", true},
      {"regex", "^r[0-9]+$", "xr12", false},
      {"regex", "r1", "xr12", true},
      {"regex-i", "^MAIN$", "main", true},
      {"regex", "^.$", "é", true},
  };
  // Both paths must agree on every row, so a shortcut matcher can never drift from the pattern's
  // own predicate.
  for (const auto& c : cases) {
    auto fn = pat(c.kind, c.pattern).to_match_fn();
    EXPECT_EQ(fn(c.text), c.want) << c.kind << ":" << c.pattern << " on " << c.text;
    EXPECT_EQ(matcher(c.kind, c.pattern).is_match(c.text), c.want) << c.kind << ":" << c.pattern;
  }
}

// A glob with no metacharacter is turned into an exact pattern, and the matcher built from it
// keeps that exact kind, as the last check shows.
TEST(StringPatternTest, GlobWithoutMetacharacterIsExact) {
  auto p = StringPattern::glob("main");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->kind(), StringPattern::Kind::kExact);
  EXPECT_EQ(StringPattern::glob("ma?n")->kind(), StringPattern::Kind::kGlob);
  // glob-i never takes the exact shortcut.
  EXPECT_EQ(StringPattern::glob_i("main")->kind(), StringPattern::Kind::kGlobI);
  EXPECT_EQ(StringExpression::pattern(*p).to_matcher().kind(), StringMatcher::Kind::kExact);
}

// Messages are compared in full, so any change to an error text has to be made here as well.
TEST(StringPatternTest, ErrorTexts) {
  struct Case {
    const char* kind;
    const char* text;
    StringPatternParseError::Kind want_kind;
    const char* message;
  };
  const Case cases[] = {
      {"prefix", "x", StringPatternParseError::Kind::kInvalidKind, "Invalid string pattern kind `prefix:`"},
      {"glob", "[a", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob '[a': unclosed character class; missing ']'"},
      {"glob-i", "[z-a]", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
      {"glob", "a**", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob 'a**': invalid use of **; must be one path component"},
      {"glob", "a}", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"glob", "{a", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob '{a': unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"glob", "{a,{b}}", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      {"glob", "a\\", StringPatternParseError::Kind::kGlobPattern,
       "error parsing glob 'a\\': dangling '\\'"},
  };
  // Every row must fail to parse; both the error kind and the whole message are checked.
  for (const auto& c : cases) {
    auto p = StringPattern::from_kind(c.kind, c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().kind, c.want_kind) << c.text;
    EXPECT_EQ(p.error().message(), c.message);
  }
  // Only a piece of the regex error is checked ("missing )"), so the rest of the regex engine's
  // wording may change freely.
  auto paren = StringPattern::from_kind("regex", "(ab");
  ASSERT_FALSE(paren.has_value());
  EXPECT_EQ(paren.error().kind, StringPatternParseError::Kind::kRegex);
  EXPECT_NE(paren.error().message().find("missing )"), std::string::npos) << paren.error().message();
}

// Each `\pL{1000}` expands a Unicode letter class a thousand times, which pushes the compiled
// program past the 10485760-byte (10 MiB) cap, so parsing fails with that message.
TEST(StringPatternTest, HugeRegexIsRefusedWithTheSizeLimit) {
  auto p = StringPattern::from_kind("regex", R"(\pL{1000}\pL{1000})");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "Compiled regex exceeds size limit of 10485760 bytes.");
}

// Patterns that accept every string become kAll: `*` in either glob kind, an empty substring and
// an empty regex. An empty exact pattern accepts only "", so it stays kExact.
TEST(StringExpressionTest, AllMatcherShortcuts) {
  EXPECT_EQ(matcher("glob", "*").kind(), StringMatcher::Kind::kAll);
  EXPECT_EQ(matcher("glob-i", "*").kind(), StringMatcher::Kind::kAll);
  EXPECT_EQ(matcher("substring", "").kind(), StringMatcher::Kind::kAll);
  EXPECT_EQ(matcher("substring-i", "").kind(), StringMatcher::Kind::kAll);
  EXPECT_EQ(matcher("regex", "").kind(), StringMatcher::Kind::kAll);
  EXPECT_EQ(matcher("exact", "").kind(), StringMatcher::Kind::kExact);

  // Negating kAll gives a predicate, not a special kind, and it rejects everything, the empty
  // string included.
  auto not_all = StringExpression::negated(StringExpression::pattern(pat("glob", "*"))).to_matcher();
  EXPECT_EQ(not_all.kind(), StringMatcher::Kind::kPredicate);
  EXPECT_FALSE(not_all.is_match(""));
  EXPECT_FALSE(not_all.is_match("x"));
}

// A glob with one "*" at its end reads only the keys with its prefix; it
// takes the entries that its pattern's own predicate takes.
TEST(StringExpressionTest, PrefixGlobsFilterAsTheirPredicate) {
  // The keys sit around the edges of each prefix's range: the bare prefix, "feau" just past
  // "feat", a key with a high byte, a differently cased key, a key holding the prefix in its
  // middle, and keys with a literal `*`. `std::less<>` lets the map be searched with string_view
  // keys.
  const std::map<std::string, int, std::less<>> map = {
      {"", 0},          {"feat", 0},       {"feat-", 0},    {"feat-a", 0}, {"feat-a/b", 0},
      {"feat-\xff", 0}, {"feat.", 0},      {"feau", 0},     {"Feat-x", 0}, {"x-feat-a", 0},
      {"a*b", 0},       {"a*bc", 0},       {"ab", 0},
  };
  const auto keys = [](const auto& iterators) {
    std::vector<std::string> out;
    for (const auto& it : iterators) out.push_back(it->first);
    return out;
  };
  // The list mixes true prefix globs, an escaped `*` whose literal prefix is "a*b", and globs such
  // as "*-a" and "feat-?*" that do not reduce to one trailing `*`. For each one the shortcut's
  // filter result must equal the generic predicate's.
  for (const std::string_view glob : {"feat-*", "feat*", "feat-a*", "f*", "zzz*", "a\\*b*", "*-a", "feat-?*"}) {
    const StringMatcher m = matcher("glob", glob);
    const StringMatcher general = StringMatcher::predicate(pat("glob", glob).to_match_fn());
    EXPECT_EQ(keys(m.filter_btree_map_with(map)), keys(general.filter_btree_map_with(map))) << glob;
    for (const auto& [key, _] : map) EXPECT_EQ(m.is_match(key), general.is_match(key)) << glob << " " << key;
  }
  // The plain glob becomes kPrefix; the case-insensitive one stays a predicate, because a
  // byte-ordered key range can't cover other casings.
  EXPECT_EQ(matcher("glob", "feat-*").kind(), StringMatcher::Kind::kPrefix);
  EXPECT_EQ(matcher("glob-i", "feat-*").kind(), StringMatcher::Kind::kPredicate);
}

TEST(StringExpressionTest, CombinatorsAndBinaryUnion) {
  auto e = [](const char* kind, const char* text) { return StringExpression::pattern(pat(kind, text)); };
  // An empty union matches nothing, not even the empty string.
  auto none = to_binary_expression({}).to_matcher();
  EXPECT_FALSE(none.is_match(""));
  EXPECT_FALSE(none.is_match("a"));
  EXPECT_TRUE(to_binary_expression({e("exact", "a")}).to_matcher().is_match("a"));

  auto any3 = to_binary_expression({e("exact", "a"), e("exact", "b"), e("glob", "c*")}).to_matcher();
  EXPECT_TRUE(any3.is_match("a"));
  EXPECT_TRUE(any3.is_match("b"));
  EXPECT_TRUE(any3.is_match("cat"));
  EXPECT_FALSE(any3.is_match("d"));

  // Accepts names starting with "feat-" that don't contain "wip". "fix" fails the prefix;
  // "feat-wip" fails the negation.
  auto both = StringExpression::intersection(e("glob", "feat-*"), StringExpression::negated(e("substring", "wip")));
  const auto copy = both;  // a deep copy works alike
  for (const auto& expr : {both, copy}) {
    auto m = expr.to_matcher();
    EXPECT_TRUE(m.is_match("feat-x"));
    EXPECT_FALSE(m.is_match("feat-wip"));
    EXPECT_FALSE(m.is_match("fix"));
  }
}

// Results come back in the map's key order, so "dev" comes first for the all-matcher.
TEST(StringMatcherTest, FilterOrderedMap) {
  const std::map<std::string, int> refs = {{"main", 1}, {"feat/a", 2}, {"feat/b", 3}, {"dev", 4}};
  auto keys = [&](const StringMatcher& m) {
    std::vector<std::string> out;
    for (auto it : m.filter_btree_map_with(refs)) out.push_back(it->first);
    return out;
  };
  EXPECT_EQ(keys(matcher("glob", "main")), std::vector<std::string>{"main"});
  EXPECT_EQ(keys(matcher("exact", "nope")), std::vector<std::string>{});
  EXPECT_EQ(keys(matcher("glob", "feat/*")), (std::vector<std::string>{"feat/a", "feat/b"}));
  EXPECT_EQ(keys(StringMatcher::all()), (std::vector<std::string>{"dev", "feat/a", "feat/b", "main"}));
}

// Each line is tested without its newline and, if it matches, is written out with the newline.
// "a\r\n" yields the line "a\r", which is not "a". A last line without a newline is copied without
// one, and empty lines pass an empty substring.
TEST(StringMatcherTest, MatchLines) {
  auto a = matcher("exact", "a");
  EXPECT_EQ(a.match_lines("a\nb\na\n"), "a\na\n");
  EXPECT_EQ(a.match_lines("a\r\n"), "");
  EXPECT_EQ(a.match_lines(""), "");
  EXPECT_EQ(a.match_lines("b\na"), "a");
  EXPECT_EQ(matcher("substring", "").match_lines("x\n\ny"), "x\n\ny");
}

}  // namespace
}  // namespace vz_lib::string_pattern
