/*
 * Tests WordSplitter on code, runs of white space, accented UTF-8, numbers and invalid bytes. It
 * also tests word_emphasis through a table of line pairs, whose expected sides are written with
 * brackets around emphasized segments.
 */
#include "command/diff/word_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

using ::testing::ElementsAre;

TEST(WordSplitter, UnicodeWordBoundaries) {
  WordSplitter splitter;
  EXPECT_THAT(splitter.split("let x = 1;"), ElementsAre("let", " ", "x", " ", "=", " ", "1", ";"));
  EXPECT_THAT(splitter.split("a  b"), ElementsAre("a", "  ", "b"));  // white space stays one run
  // The default word rules do not break at a full stop between letters, so "foo.bar" stays whole
  // while each parenthesis stands alone.
  EXPECT_THAT(splitter.split("foo.bar(baz)"), ElementsAre("foo.bar", "(", "baz", ")"));
  EXPECT_THAT(splitter.split("caf\xc3\xa9 na\xc3\xafve"),
              ElementsAre("caf\xc3\xa9", " ", "na\xc3\xafve"));
  // A full stop between digits does not break either, and the underscore joins letters, keeping
  // "3.14" and "x_y" whole.
  EXPECT_THAT(splitter.split("3.14 x_y"), ElementsAre("3.14", " ", "x_y"));
  EXPECT_THAT(splitter.split(""), ElementsAre());
  // Bad bytes still give tokens that cover the text.
  std::string joined;
  // Joining the tokens checks only that they cover the text, leaving open how the invalid byte is
  // split.
  for (auto t : splitter.split("a\xff b")) joined += t;
  EXPECT_EQ(joined, "a\xff b");
}

// Brackets mark emphasized segments so one string shows both text and emphasis for an exact
// comparison.
std::string show_segments(const std::vector<InlineSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += s.emphasized ? "[" + s.text + "]" : s.text;
  return out;
}

TEST(WordEmphasis, Table) {
  struct Case {
    const char* old_text;
    const char* new_text;
    const char* want_old;  // "" with want_none
    const char* want_new;
    bool want_none;
  } cases[] = {
      {"let x = 1;", "let x = 2;", "let x = [1];", "let x = [2];", false},
      {"foo(a, b)", "foo(a, c)", "foo(a, [b])", "foo(a, [c])", false},
      // Rewritten completely: too little in common.
      {"alpha beta gamma", "one two three", "", "", true},
      // Blank after trimming on both sides.
      {"   ", "\t", "", "", true},
      // Exactly 0.2 keeps the emphasis: "abcd" unchanged of 20 bytes.
      {"abcd 012345678901234", "abcd 987654321098765", "abcd [012345678901234]",
       "abcd [987654321098765]", false},
      // Just below 0.2 drops it: "abc" of 16 bytes.
      {"abc 012345678901", "abc 987654321098", "", "", true},
  };
  WordSplitter splitter;
  for (const Case& c : cases) {
    // The same splitter serves every case, since split rebinds its iterator to each new text.
    auto got = word_emphasis(c.old_text, c.new_text, splitter);
    if (c.want_none) {
      // A case expecting none stops here, so its want strings are never compared.
      EXPECT_FALSE(got.has_value()) << c.old_text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.old_text;
    EXPECT_EQ(show_segments(got->old_segments), c.want_old);
    EXPECT_EQ(show_segments(got->new_segments), c.want_new);
  }
}

// show_segments would hide where segments split; this checks that each token is its own segment
// and only "1" is emphasized.
TEST(WordEmphasis, SegmentsAreTokens) {
  WordSplitter splitter;
  auto got = word_emphasis("let x = 1;", "let x = 2;", splitter);
  ASSERT_TRUE(got.has_value());
  EXPECT_THAT(got->old_segments,
              ElementsAre(InlineSegment{"let", false}, InlineSegment{" ", false},
                          InlineSegment{"x", false}, InlineSegment{" ", false},
                          InlineSegment{"=", false}, InlineSegment{" ", false},
                          InlineSegment{"1", true}, InlineSegment{";", false}));
}

}  // namespace
}  // namespace ombrel_cli
