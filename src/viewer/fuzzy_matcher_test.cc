#include "viewer/fuzzy_matcher.h"

#include <gtest/gtest.h>

#include "common/ascii_case.h"

namespace ombrel_cli {
namespace {

std::optional<uint32_t> score_of(std::string_view text, std::string_view query, std::vector<uint32_t>* pos = nullptr) {
  FuzzyMatcher m;
  std::vector<uint32_t> local;
  auto s = m.match(text, parse_fuzzy_query(query), pos ? *pos : local);
  // Scoring alone gives the same score, and so does an ASCII text with
  // its lower-case form given.
  EXPECT_EQ(m.score(text, parse_fuzzy_query(query)), s) << text << " / " << query;
  EXPECT_EQ(m.matches(text, parse_fuzzy_query(query)), s.has_value()) << text << " / " << query;
  if (common::is_ascii(text)) {
    const std::string lower = common::ascii_lowercase(text);
    EXPECT_EQ(m.score(MatchText(text, lower), parse_fuzzy_query(query)), s) << text << " / " << query;
  }
  return s;
}

TEST(FuzzyQuery, TermsMarkersAndEscapes) {
  struct Case {
    std::string_view query;
    std::vector<QueryTerm> terms;
  };
  auto t = [](std::u32string text, TermKind kind, bool negated = false, bool cs = false, bool norm = true) {
    return QueryTerm{std::move(text), kind, negated, cs, norm};
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"! ^ $ '", {}},
      {"foo bar", {t(U"foo", TermKind::Fuzzy), t(U"bar", TermKind::Fuzzy)}},
      {"foo\\ bar", {t(U"foo bar", TermKind::Fuzzy)}},
      {"!foo", {t(U"foo", TermKind::Substring, true)}},
      {"!^foo", {t(U"foo", TermKind::Prefix, true)}},
      {"'foo", {t(U"foo", TermKind::Substring)}},
      {"^src/", {t(U"src/", TermKind::Prefix)}},
      {"rs$", {t(U"rs", TermKind::Suffix)}},
      {"^abc$", {t(U"abc", TermKind::Exact)}},
      {"\\!x \\^y \\'z w\\$", {t(U"!x", TermKind::Fuzzy), t(U"^y", TermKind::Fuzzy), t(U"'z", TermKind::Fuzzy),
                              t(U"w$", TermKind::Fuzzy)}},
      {"Foo", {t(U"Foo", TermKind::Fuzzy, false, true)}},
      {"café", {t(U"café", TermKind::Fuzzy, false, false, false)}},
      {"ÉTÉ", {t(U"ÉTÉ", TermKind::Fuzzy, false, true, false)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_fuzzy_query(c.query).terms, c.terms) << c.query;
  }
}

TEST(FuzzyMatcher, WhatMatches) {
  struct Case {
    std::string_view text;
    std::string_view query;
    bool matches;
  };
  const Case cases[] = {
      {"src/main.rs:12  let x = 1;", "mrs", true},
      {"src/main.rs:12  let x = 1;", "xm", false},
      {"src/main.rs:12  let x = 1;", "main.rs:12", true},
      {"src/main.rs:12  let x = 1;", "^src/ let", true},
      {"lib/src/main.rs:1  x", "^src/", false},
      {"src/main.rs:12  let x = 1;", "1;$", true},
      {"src/main.rs:12  let x = 1;", "let$", false},
      {"abc", "^abc$", true},
      {"abcd", "^abc$", false},
      {"src/main.rs:12  let x = 1;", "!let", false},
      {"src/main.rs:12  let x = 1;", "!lxt", true},
      {"src/main.rs:12  let x = 1;", "'et x", true},
      {"src/main.rs:12  let x = 1;", "'lx", false},
      {"Hello World", "hello", true},
      {"hello world", "Hello", false},
      {"Hello World", "Hello", true},
      {"résumé.txt", "resume", true},
      {"resume.txt", "résumé", false},
      {"résumé.txt", "résumé", true},
      {"a b", "a\\ b", true},
      {"ab", "a\\ b", false},
      {"anything", "  ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_of(c.text, c.query).has_value(), c.matches) << c.text << " / " << c.query;
  }
}

TEST(FuzzyMatcher, PositionsTermAfterTerm) {
  std::vector<uint32_t> pos;
  ASSERT_TRUE(score_of("src/main.rs", "main src", &pos));
  EXPECT_EQ(pos, (std::vector<uint32_t>{4, 5, 6, 7, 0, 1, 2}));
  pos.clear();
  // A character matched by two terms is listed twice.
  ASSERT_TRUE(score_of("abc", "a a", &pos));
  EXPECT_EQ(pos, (std::vector<uint32_t>{0, 0}));
  pos.clear();
  // Positions count characters, not bytes.
  ASSERT_TRUE(score_of("é/x", "x", &pos));
  EXPECT_EQ(pos, (std::vector<uint32_t>{2}));
}

TEST(FuzzyMatcher, TheBestAlignmentWins) {
  std::vector<uint32_t> pos;
  // The later, contiguous "foo" at a word start beats the scattered one.
  ASSERT_TRUE(score_of("f_o_o foo", "foo", &pos));
  EXPECT_EQ(pos, (std::vector<uint32_t>{6, 7, 8}));
  // Boundaries: after a space beats after a delimiter beats mid-word.
  const auto white = score_of("x b", "b");
  const auto delim = score_of("x/b", "b");
  const auto mid = score_of("xb", "b");
  ASSERT_TRUE(white && delim && mid);
  EXPECT_EQ(*white - *delim, 2u);  // 10 against 9, twice for a first character
  EXPECT_GT(*delim, *mid);
  // The start of the text counts as white space.
  EXPECT_EQ(score_of("b", "b"), white);
  // Consecutive beats gapped; a longer gap costs more.
  EXPECT_GT(*score_of("xab", "ab"), *score_of("xacb", "ab"));
  EXPECT_GT(*score_of("xacb", "ab"), *score_of("xaccb", "ab"));
  // Terms add up.
  EXPECT_EQ(*score_of("ab cd", "ab cd"), *score_of("ab cd", "ab") + *score_of("ab cd", "cd"));
  EXPECT_EQ(score_of("abc", "!x"), 0u);
}

TEST(FuzzyMatcher, NoTextScoresAboveTheCeiling) {
  // A word start after white space, run to its end, reaches it.
  EXPECT_EQ(*score_of("ab cd", "ab cd"), max_fuzzy_score(parse_fuzzy_query("ab cd")));
  EXPECT_EQ(*score_of("ab", "^ab$"), max_fuzzy_score(parse_fuzzy_query("^ab$")));
  EXPECT_LT(*score_of("x/ab", "ab"), max_fuzzy_score(parse_fuzzy_query("ab")));
  // Inverted terms add nothing; no terms, nothing.
  EXPECT_EQ(max_fuzzy_score(parse_fuzzy_query("ab !cd")), max_fuzzy_score(parse_fuzzy_query("ab")));
  EXPECT_EQ(max_fuzzy_score(parse_fuzzy_query("  ")), 0u);
}

TEST(FuzzyQuery, WhenALongerQueryOnlyNarrows) {
  struct Case {
    std::string_view before;
    std::string_view after;
    bool narrows;
  };
  const Case cases[] = {
      {"ab", "abc", true},
      {"ab", "abC", true},           // now case-sensitive: still narrower
      {"ab", "ab cd", true},         // one more term
      {"ab ", "ab !cd", true},       // an inverted term is one more condition
      {"'ab", "'abc", true},         // a longer substring
      {"^ab", "^abc$", true},        // anchored at both ends now
      {"ab", "abc$", true},
      {"!", "!a", true},             // "!" alone was no term at all
      {"a\\ ", "a\\ b", true},     // the escaped space is part of the term
      {"", "a", false},              // nothing searched before
      {"abc", "ab", false},          // shorter
      {"ab", "xab", false},          // not an extension
      {"!ab", "!abc", false},        // a longer inverted term lets more through
      {"ab$", "ab$c", false},        // the end anchor becomes a letter
      {"ab\\", "ab\\ c", false},   // the backslash now escapes a space
      {"ab\\", "ab\\$", false},
      {"e", "eé", false},            // diacritics stop being stripped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query_narrows(c.before, c.after), c.narrows) << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace ombrel_cli
