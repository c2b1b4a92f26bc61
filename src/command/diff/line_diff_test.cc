/*
 * Checks the diff engine through short readable scripts: strings become one-element-per-character
 * lists, diff_texts runs on them and render spells the result back, so a whole script is compared
 * as one string. A seeded random test checks on small inputs that each script covers both sides in
 * order and is minimal against an independent LCS. The last tests pin a large disjoint rewrite and
 * both line splitters.
 */
#include "command/diff/line_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ombrel_cli {
namespace {

using ::testing::ElementsAre;

// The script as a compact text: " x" equal, "-x" deleted, "+x" inserted,
// one element per entry.
std::string render(std::span<const std::string_view> a, std::span<const std::string_view> b,
                   const std::vector<DiffRun>& runs) {
  std::string out;
  // Each run expands to one entry per element: Equal and Delete read the old side from old_start,
  // Insert reads the new side from new_start, so a run with a wrong start shows up as wrong
  // letters.
  for (const DiffRun& r : runs) {
    for (size_t k = 0; k < r.length; ++k) {
      switch (r.kind) {
        case DiffOpKind::Equal: out.append(" ").append(a[r.old_start + k]); break;
        case DiffOpKind::Delete: out.append("-").append(a[r.old_start + k]); break;
        case DiffOpKind::Insert: out.append("+").append(b[r.new_start + k]); break;
      }
    }
  }
  return out;
}

std::vector<std::string_view> chars(const std::string& s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(std::string_view(s).substr(i, 1));
  return out;
}

std::string diff_chars(const std::string& a, const std::string& b) {
  const auto av = chars(a);
  const auto bv = chars(b);
  return render(av, bv, diff_texts(av, bv));
}

// In "abcd" to "xbcy" the common "bc" stays and each end is replaced, giving four changes, the
// least possible since 4 + 4 − 2·2 = 4.
TEST(LineDiff, Table) {
  struct Case {
    const char* old_text;
    const char* new_text;
    const char* want;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", " a b c"},
      {"", "ab", "+a+b"},
      {"ab", "", "-a-b"},
      {"abc", "axc", " a-b+x c"},
      {"abcd", "xbcy", "-a+x b c-d+y"},
      // Deletions of a replaced block come before its insertions.
      {"ab", "cd", "-a-b+c+d"},
      // Compaction joins the changes into one run: a repeated line inserted
      // next to an identical one shows as one block, placed last.
      {"aab", "aaab", " a a+a b"},
      {"xaby", "xabaaby", " x a b+a+a+b y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diff_chars(c.old_text, c.new_text), c.want) << c.old_text << " -> " << c.new_text;
  }
}

TEST(LineDiff, CompactionJoinsRunsAlongIdenticalNeighbours) {
  // Two inserted "}" blocks slide together with the body they belong to.
  const std::vector<std::string_view> a = {"f {", "}", "g {", "}"};
  const std::vector<std::string_view> b = {"f {", "}", "h {", "}", "g {", "}"};
  // A script just as short would insert "}", "h {" right after "f {"; the expected string fixes
  // where the compaction leaves the block, after the first "}".
  EXPECT_EQ(render(a, b, diff_texts(a, b)), " f { }+h {+} g { }");
}

// Length of the longest common subsequence, by dynamic programming.
size_t lcs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // t[i][j] is the LCS length of the first i elements of a and the first j of b; row and column 0
  // stay 0 for the empty prefixes.
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

TEST(LineDiff, RandomScriptsAreValidAndMinimal) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    const size_t n = rng() % 14;
    const size_t m = rng() % 14;
    const std::uint32_t alphabet = 1 + rng() % 4;
    std::vector<std::uint32_t> a(n), b(m);
    for (auto& x : a) x = rng() % alphabet;
    for (auto& x : b) x = rng() % alphabet;

    const std::vector<DiffRun> runs = diff_ids(a, b);
    // i and j are where the next run must start, so the checks below prove the runs cover both
    // sides in order with no gap or overlap.
    size_t i = 0, j = 0, changes = 0;
    DiffOpKind previous = DiffOpKind::Equal;
    for (const DiffRun& r : runs) {
      ASSERT_GT(r.length, 0u);
      ASSERT_EQ(r.old_start, i);
      ASSERT_EQ(r.new_start, j);
      // Never an insertion directly followed by a deletion.
      ASSERT_FALSE(previous == DiffOpKind::Insert && r.kind == DiffOpKind::Delete);
      if (r.kind == DiffOpKind::Equal) {
        for (size_t k = 0; k < r.length; ++k) ASSERT_EQ(a[i + k], b[j + k]);
        i += r.length;
        j += r.length;
      } else if (r.kind == DiffOpKind::Delete) {
        i += r.length;
        changes += r.length;
      } else {
        j += r.length;
        changes += r.length;
      }
      previous = r.kind;
    }
    ASSERT_EQ(i, n);
    ASSERT_EQ(j, m);
    // A minimal script changes n + m − 2·LCS elements; for a = {0,1} and b = {1,2} the LCS is 1,
    // so exactly 2 changes.
    ASSERT_EQ(changes, n + m - 2 * lcs(a, b)) << "round " << round;
  }
}

TEST(LineDiff, LargeRewriteOfUniqueLines) {
  // Every line unique to its side: decided without a search.
  std::vector<std::uint32_t> a(200000), b(200000);
  for (std::uint32_t k = 0; k < a.size(); ++k) {
    a[k] = 2 * k;
    b[k] = 2 * k + 1;
  }
  const auto runs = diff_ids(a, b);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (DiffRun{DiffOpKind::Delete, 0, 0, 200000}));
  // The Insert run's old_start is 200000, the old side's end, where it sits after the Delete.
  EXPECT_EQ(runs[1], (DiffRun{DiffOpKind::Insert, 200000, 0, 200000}));
}

TEST(SplitLines, LineFeedOnly) {
  EXPECT_THAT(split_lines_lf(""), ElementsAre());
  EXPECT_THAT(split_lines_lf("a\nb"), ElementsAre("a\n", "b"));
  // Only "\n" ends a line here, so a "\r" stays inside its line and "\r\n" stays whole at the end.
  EXPECT_THAT(split_lines_lf("a\r\nb\r\n"), ElementsAre("a\r\n", "b\r\n"));
  EXPECT_THAT(split_lines_lf("a\rb\n\n"), ElementsAre("a\rb\n", "\n"));
}

TEST(SplitLines, AnyLineEnd) {
  EXPECT_THAT(split_lines_any_eol(""), ElementsAre());
  EXPECT_THAT(split_lines_any_eol("a\r\nb\rc\nd"), ElementsAre("a\r\n", "b\r", "c\n", "d"));
  // The first "\r" is lone because another "\r" follows; the second joins the "\n" after it; the
  // last "\n" is a line of its own.
  EXPECT_THAT(split_lines_any_eol("\r\r\n\n"), ElementsAre("\r", "\r\n", "\n"));
  EXPECT_THAT(split_lines_any_eol("x\r"), ElementsAre("x\r"));
}

}  // namespace
}  // namespace ombrel_cli
