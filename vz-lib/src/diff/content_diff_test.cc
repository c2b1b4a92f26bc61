/*
 * Tests the diff library against fixed expectations and against invariants. The show_* helpers
 * turn token ranges, unchanged regions and hunks into short strings, so each case is one table row
 * checked by string equality. Line diffs are checked for where regions fall, which anchor wins and
 * the common-ends fallback. Word and non-word refinement is checked pass by pass and against
 * by_line_refined. find_lcs is checked against a quadratic reference, and a deep input is diffed
 * on a small-stack thread.
 */
#include <pthread.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz_lib/diff.h"

namespace vz_lib::diff {
namespace {

using SV = std::string_view;

std::string show_ranges(const TokenRanges& ranges) {
  std::string out;
  // Ranges print as start..end with one space between them, so an empty list prints as the empty
  // string.
  for (const auto& r : ranges) out += fmt::format("{}{}..{}", out.empty() ? "" : " ", r.start, r.end);
  return out;
}

// Regions as "b..e/o..e ..." (base, then each other input).
std::string show_regions(const ContentDiff& diff) {
  std::string out;
  // Each region prints its base range first, then one /start..end per other input in input order;
  // an empty region still prints, e.g. 4..4/4..4.
  for (const auto& region : diff.unchanged_regions()) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}..{}", region.base.start, region.base.end);
    for (const auto& o : region.others) out += fmt::format("/{}..{}", o.start, o.end);
  }
  return out;
}

// Hunks as "=a|a !b|c" (matching '=', different '!').
std::string show_hunks(const ContentDiff& diff) {
  std::string out;
  for (const auto& hunk : diff.collect_hunks()) {
    if (!out.empty()) out += ' ';
    out += hunk.kind == DiffHunkKind::kMatching ? '=' : '!';
    for (size_t i = 0; i < hunk.contents.size(); ++i) {
      if (i > 0) out += '|';
      // A newline prints as a backslash and an n, so a whole hunk list stays on one line.
      for (char c : hunk.contents[i]) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
  }
  return out;
}

std::string repeat(SV line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST(TokenizerTest, CutsLinesWordsAndNonWordBytes) {
  struct Case {
    Tokenizer tokenizer;
    std::string text;
    std::string ranges;
  };
  // A line keeps its newline, and a last line without one ends at the text size. Words are maximal
  // runs of word bytes, so the two bytes of é form one word 0..2. Non-word tokens are always
  // single bytes.
  const std::vector<Case> cases = {
      {find_line_ranges, "a\nb", "0..2 2..3"},
      {find_line_ranges, "a\n", "0..2"},
      {find_line_ranges, "\n\n", "0..1 1..2"},
      {find_line_ranges, "", ""},
      {find_word_ranges, "foo_bar, baz9", "0..7 9..13"},
      {find_word_ranges, "\xC3\xA9-x", "0..2 3..4"},
      {find_word_ranges, "A-Z`a{z}\x7f\x80", "0..1 2..3 4..5 6..7 9..10"},
      {find_nonword_ranges, "a b", "1..2"},
      {find_nonword_ranges, "\xC3\xA9-x", "2..3"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_ranges(c.tokenizer(c.text)), c.ranges) << c.text;
}

TEST(ContentDiffTest, LineDiffRegions) {
  struct Case {
    std::vector<SV> inputs;
    std::string regions;
  };
  const std::string x101 = repeat("x\n", 101), y101 = repeat("y\n", 101);
  const std::string x100 = repeat("x\n", 100), y100 = repeat("y\n", 100);
  const std::string xy101 = x101 + y101, yx101 = y101 + x101;
  const std::string xy100 = x100 + y100, yx100 = y100 + x100;
  // Every result starts with a region at offset 0 and ends with one reaching the end of every
  // input; that region is empty where the inputs differ at the end, as in 4..4/4..4 of the first
  // case. With 100 copies of each line, the y block comes first on the right and is kept: base
  // 200..400 matches other 0..200.
  const std::vector<Case> cases = {
      {{"a\nb\n", "a\nc\n"}, "0..2/0..2 4..4/4..4"},
      {{"", "x\n"}, "0..0/0..0 0..0/2..2"},
      {{"a\nb", "a\nb\n"}, "0..2/0..2 3..3/4..4"},
      {{"abc"}, "0..3"},
      {{""}, "0..0"},
      {{"", ""}, "0..0/0..0"},
      {{"x\ny\n", "x\ny\n"}, "0..4/0..4"},
      {{"a\nb\nc\n", "a\nc\n", "a\nb\n"}, "0..2/0..2/0..2 6..6/4..4/4..4"},
      {{"a\n", "", "a\n"}, "0..0/0..0/0..0 2..2/0..0/2..2"},
      // Each line occurs a different number of times on the two sides.
      {{"a\nb\na\n", "b\na\nb\n"}, "0..0/0..0 6..6/6..6"},
      // Of two anchors in opposite order the one first on the right wins.
      {{"a\nx\nb\n", "b\nx\na\n"}, "0..0/0..0 4..6/0..2 6..6/6..6"},
      // More than 100 occurrences of every line: no anchors at all.
      {{xy101, yx101}, "0..0/0..0 404..404/404..404"},
      {{xy100, yx100}, "0..0/0..0 200..400/0..200 400..400/400..400"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_regions(ContentDiff::by_line(c.inputs)), c.regions);
}

TEST(ContentDiffTest, FallsBackToCommonEnds) {
  // No line occurs equally often on both sides, so only the common first
  // and last lines match; the trailing count starts after the leading one.
  EXPECT_EQ(show_regions(ContentDiff::by_line({"s\na\na\ne\n", "s\na\ne\n"})), "0..4/0..4 6..8/4..6");
  // Two a lines against three give no anchor. Both leading a lines match, and the trailing count
  // looks only past them, so the third a on the right stays unmatched and the last region is
  // 4..4/6..6.
  EXPECT_EQ(show_regions(ContentDiff::by_line({"a\na\n", "a\na\na\n"})), "0..4/0..4 4..4/6..6");
}

TEST(ContentDiffTest, Hunks) {
  struct Case {
    std::vector<SV> inputs;
    std::string hunks;
  };
  // An empty base against one added line gives a single differing hunk with an empty base part.
  // Two empty inputs, or one, give no hunks at all.
  const std::vector<Case> cases = {
      {{"a\nb\n", "a\nc\n"}, "=a\\n|a\\n !b\\n|c\\n"},
      {{"", "x\n"}, "!|x\\n"},
      {{"x\ny\n", "x\ny\n"}, "=x\\ny\\n|x\\ny\\n"},
      {{"", ""}, ""},
      {{"abc"}, "=abc"},
      {{""}, ""},
      {{"a\nx\nb\n", "b\nx\na\n"}, "!a\\nx\\n| =b\\n|b\\n !|x\\na\\n"},
      {{"a\nb\nc\n", "a\nc\n", "a\nb\n"}, "=a\\n|a\\n|a\\n !b\\nc\\n|c\\n|b\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_hunks(ContentDiff::by_line(c.inputs)), c.hunks);
}

TEST(ContentDiffTest, HunkIteratorStaysAtTheEnd) {
  const std::vector<SV> inputs = {"a\n", "b\n"};
  const auto diff = ContentDiff::by_line(inputs);
  // A one-line change yields one differing hunk, and after it next() keeps returning false on
  // every later call.
  DiffHunkIterator it = diff.hunks();
  ASSERT_TRUE(it.next());
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.next());
}

TEST(ContentDiffTest, RefinesByWordsAndNonWordBytes) {
  struct Case {
    std::vector<SV> inputs;
    std::string by_words;
    std::string refined;
  };
  // An empty by_words skips the check after the word pass. In the first case the word pass leaves
  // the space inside the changed hunk, and the non-word pass moves it into the matching hunk. The
  // final string must match whether the two passes run in order or by_line_refined is used.
  const std::vector<Case> cases = {
      {{"hello world\n", "hello there\n"}, "=hello|hello ! world\\n| there\\n", "=hello |hello  !world|there =\\n|\\n"},
      {{"foo(a, b)\n", "foo(a,b)\n"}, "", "=foo(a,|foo(a, ! | =b)\\n|b)\\n"},
      {{"x = 1;\n", "x = 2;\n", "y = 1;\n"}, "", "!x|x|y = = | = | =  !1|2|1 =;\\n|;\\n|;\\n"},
  };
  for (const auto& c : cases) {
    ContentDiff diff = ContentDiff::by_line(c.inputs);
    diff.refine_changes(find_word_ranges);
    if (!c.by_words.empty()) {
      EXPECT_EQ(show_hunks(diff), c.by_words);
    }
    diff.refine_changes(find_nonword_ranges);
    EXPECT_EQ(show_hunks(diff), c.refined);
    EXPECT_EQ(show_hunks(by_line_refined(c.inputs)), c.refined);
  }
}

TEST(ContentDiffTest, WordDiff) {
  const std::vector<SV> inputs = {"a b", "a b"};
  // With find_word_ranges alone the space between a and b is no token, so it shows as a differing
  // hunk even though both inputs hold it; by_word gives one matching hunk.
  EXPECT_EQ(show_hunks(ContentDiff::by_tokenizer(inputs, find_word_ranges)), "=a|a ! |  =b|b");
  EXPECT_EQ(show_hunks(ContentDiff::by_word(inputs)), "=a b|a b");
}

TEST(ContentDiffTest, EveryRegionHoldsEqualTextAndTheInvariantsHold) {
  std::mt19937 rng(7);
  // The last entry, e without a newline, is only ever appended at the end, so every input is whole
  // lines with possibly one unterminated last line.
  const std::vector<std::string> lines = {"a\n", "b\n", "c\n", "d\n", "\n", "e"};
  for (int round = 0; round < 300; ++round) {
    // One to four inputs of up to eleven lines each, drawn from a fixed seed so any failure
    // repeats.
    std::vector<std::string> texts(1 + rng() % 4);
    for (auto& t : texts) {
      const int n = static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) t += lines[rng() % (lines.size() - 1)];
      if (rng() % 3 == 0) t += lines.back();
    }
    const std::vector<SV> inputs(texts.begin(), texts.end());
    const auto diff = by_line_refined(inputs);
    const auto& regions = diff.unchanged_regions();
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(regions.front().base.start, 0u);
    EXPECT_EQ(regions.back().base.end, inputs[0].size());
    for (size_t r = 0; r < regions.size(); ++r) {
      ASSERT_EQ(regions[r].others.size(), inputs.size() - 1);
      const SV base = inputs[0].substr(regions[r].base.start, regions[r].base.end - regions[r].base.start);
      // all_touch stays true only if this region starts where the previous one ends in every
      // input. Regions that touch in all inputs must already be a single region, so it must end
      // false.
      bool all_touch = r > 0 && regions[r - 1].base.end == regions[r].base.start;
      for (size_t k = 0; k < regions[r].others.size(); ++k) {
        const auto o = regions[r].others[k];
        EXPECT_EQ(inputs[k + 1].substr(o.start, o.end - o.start), base);
        if (r == 0) {
          EXPECT_EQ(o.start, 0u);
        }
        if (r + 1 == regions.size()) {
          EXPECT_EQ(o.end, inputs[k + 1].size());
        }
        if (r > 0) {
          EXPECT_LE(regions[r - 1].others[k].end, o.start);
          all_touch = all_touch && regions[r - 1].others[k].end == o.start;
        }
      }
      EXPECT_FALSE(all_touch);
    }
    // Concatenating the hunks gives back every input.
    std::vector<std::string> rebuilt(inputs.size());
    // Concatenating the k-th contents of each hunk in order must rebuild input k exactly, so the
    // hunks cover all text with no gap and no overlap.
    for (const auto& hunk : diff.collect_hunks()) {
      ASSERT_EQ(hunk.contents.size(), inputs.size());
      for (size_t k = 0; k < inputs.size(); ++k) rebuilt[k] += hunk.contents[k];
    }
    for (size_t k = 0; k < inputs.size(); ++k) EXPECT_EQ(rebuilt[k], inputs[k]);
  }
}

// The reference: the quadratic definition of the chosen subsequence.
std::vector<std::pair<size_t, size_t>> quadratic_lcs(const std::vector<size_t>& input) {
  if (input.empty()) return {};
  struct Chain {
    size_t length;
    size_t value;
    std::optional<size_t> predecessor;
  };
  std::vector<Chain> chains;
  size_t best = 0, end = 0;
  // Each position's chain is the longest earlier chain with a smaller value, plus one. Scanning i
  // downward with a strict > keeps the latest index among equally long chains, and end records the
  // first position that reaches each new best length.
  for (size_t r = 0; r < input.size(); ++r) {
    Chain chain{1, input[r], std::nullopt};
    for (size_t i = r; i-- > 0;) {
      if (chains[i].value < input[r] && chains[i].length + 1 > chain.length) {
        chain.length = chains[i].length + 1;
        chain.predecessor = i;
        if (chain.length > best) {
          best = chain.length;
          end = r;
          // A chain one longer than the best so far is the longest any chain ending at r can be,
          // so the scan stops.
          break;
        }
      }
    }
    chains.push_back(chain);
  }
  std::vector<std::pair<size_t, size_t>> out;
  // Following predecessors from end and then reversing gives (value, index) pairs in input order.
  for (std::optional<size_t> i = end; i; i = chains[*i].predecessor) out.emplace_back(chains[*i].value, *i);
  std::reverse(out.begin(), out.end());
  return out;
}

TEST(FindLcsTest, Examples) {
  using P = std::vector<std::pair<size_t, size_t>>;
  struct Case {
    std::vector<size_t> input;
    P expected;
  };
  // With no increasing pair, the first element alone is kept. In the last case 4, 3 and 2 each
  // extend 0 1 to length three; the latest, 2 at index 4, is kept, as in the reference's tie rule.
  const std::vector<Case> cases = {
      {{}, {}},
      {{0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}}},
      {{2, 1, 0}, {{2, 0}}},
      {{0, 1, 4, 2, 3, 5, 6}, {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {5, 5}, {6, 6}}},
      {{0, 1, 4, 3, 2, 5, 6}, {{0, 0}, {1, 1}, {2, 4}, {5, 5}, {6, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_lcs(c.input), c.expected);
    EXPECT_EQ(quadratic_lcs(c.input), c.expected);
  }
}

TEST(FindLcsTest, EqualsTheQuadraticDefinitionOnRandomPermutations) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    // Permutations of 0..n-1 with n below 40, so every value is distinct.
    std::vector<size_t> input(rng() % 40);
    for (size_t i = 0; i < input.size(); ++i) input[i] = i;
    std::shuffle(input.begin(), input.end(), rng);
    ASSERT_EQ(find_lcs(input), quadratic_lcs(input)) << round;
  }
}

void* diff_nested_anchors(void* out) {
  // u2 u1 u3 u2 u4 u3 ... un: each window holds one line that occurs once in
  // it, and the window after that anchor holds the next level.
  constexpr int kDepth = 5000;
  std::string text = "u2\nu1\n";
  for (int k = 3; k <= kDepth; ++k) text += fmt::format("u{}\nu{}\n", k, k - 1);
  text += fmt::format("u{}\n", kDepth);
  // Both inputs are identical, so the result must be a single region spanning the whole text.
  const std::string other = text;
  const std::vector<SV> inputs = {text, other};
  *static_cast<std::string*>(out) = show_regions(ContentDiff::by_line(inputs));
  return nullptr;
}

TEST(ContentDiffTest, DeeplyNestedAnchorsNeedNoDeepStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread cannot set a stack size, so pthread gives a 256 KiB stack. Handling nested windows
  // by recursion in proportion to depth would overflow it on this input.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  std::string regions;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, diff_nested_anchors, &regions), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // starts_with also fails if the thread never wrote its result; no space in the string means
  // exactly one region.
  EXPECT_TRUE(regions.starts_with("0..")) << regions;
  EXPECT_EQ(regions.find(' '), std::string::npos) << "one region covering everything";
}

}  // namespace
}  // namespace vz_lib::diff
