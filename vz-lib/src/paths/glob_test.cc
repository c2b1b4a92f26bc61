/*
 * Checks glob translations by compiling each Glob::regex() with RE2 under glob_re2_options and
 * matching it against path bytes. A table test pins down literal-separator behaviour, including
 * raw bytes above 0x7f. A random test checks that every glob that parses yields an expression RE2
 * accepts.
 */
#include "vz_lib/glob.h"

#include <random>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "paths/glob_regex.h"

namespace vz_lib::glob {
namespace {

bool full_match(const Glob& g, std::string_view text) {
  // 8 << 20 bytes (8 MiB) bounds the compiled program; a failed compile is reported with the glob
  // text and its expression.
  RE2 re(g.regex(), glob_re2_options(8 << 20));
  EXPECT_TRUE(re.ok()) << g.glob() << " -> " << g.regex() << ": " << re.error();
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

TEST(GlobTest, LiteralSeparatorKeepsWildcardsInOneComponent) {
  // With literal_separator, "*", "?" and a negated class never match '/', so "*.rs" misses
  // "d/a.rs", while "**" segments still span directories.
  const GlobOptions opts{.literal_separator = true};
  struct Case {
    const char* glob;
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"*.rs", "a.rs", true},        {"*.rs", "d/a.rs", false},      {"?", "/", false},
      {"**/*.rs", "d/e/a.rs", true}, {"**/*.rs", "a.rs", true},      {"a/**", "a/b/c", true},
      {"[!a]", "/", false},          {"[!a]", "b", true},            {"a/**/b", "a/x/y/b", true},
      {"{a,b/c}", "b/c", true},      {"x\xff", "x\xff", true},       {"[\xff]", "\xff", true},
  };
  for (const auto& c : cases) {
    const Glob g = Glob::parse(c.glob, opts).value();
    EXPECT_EQ(full_match(g, c.text), c.want) << c.glob << " on " << c.text;
  }
}

TEST(GlobTest, EveryTranslationCompiles) {
  // Random glob texts either compile to a valid expression or fail with a
  // glob error; the translator never produces an expression RE2 refuses.
  const std::string alphabet = "ab*?[]{},!^-\\/.\xc3\xa9Z\n";
  // The fixed seed makes the 3000 texts the same on every run; lengths run from 0 to 8 bytes
  // (rng() % 9), and each text is parsed under all four option pairs.
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int len = static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
    for (const bool fold : {false, true}) {
      for (const bool sep : {false, true}) {
        auto g = Glob::parse(text, {.case_insensitive = fold, .literal_separator = sep});
        if (!g) continue;
        RE2 re(g->regex(), glob_re2_options(8 << 20));
        EXPECT_TRUE(re.ok()) << text << " -> " << g->regex() << ": " << re.error();
      }
    }
  }
}

}  // namespace
}  // namespace vz_lib::glob
