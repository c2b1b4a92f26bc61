/*
 * Checks grouping and header formatting by turning each case into text: both header styles for
 * every hunk, then the kShort output of append_hunks with each line request written as a short
 * token.
 */
#include "diff_text/unified_hunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

LineRun same(std::size_t lines) { return {false, lines, lines}; }
LineRun change(std::size_t old_lines, std::size_t new_lines) { return {true, old_lines, new_lines}; }

// Each hunk's headers in both styles, then what its lines were asked for.
std::string describe(const std::vector<LineRun>& runs) {
  std::string out;
  for (const UnifiedHunk& hunk : group_hunks(runs)) {
    append_hunk_header(out, hunk, HunkHeaderStyle::kShort);
    append_hunk_header(out, hunk, HunkHeaderStyle::kFull);
  }
  append_hunks(out, runs, HunkHeaderStyle::kShort,
               [&](char mark, std::size_t run, HunkSide side, std::size_t from, std::size_t count) {
                 out += std::string(1, mark) + std::to_string(run) + (side == HunkSide::kOld ? "o" : "n") +
                        std::to_string(from) + "+" + std::to_string(count) + " ";
               });
  return out;
}

// Seven apart: the first hunk is the 1 changed line plus a trail of 3, so "-1,4"; the second's
// lead starts at 1 + 7 - 3 = 5, written as 6, with old 3 + 1 = 4 and new 3 + 2 = 5 lines. A file
// added is "-0,0" in kShort but "-1,0" in kFull.
TEST(UnifiedHunks, GroupsChangesAndWritesTheirHeaders) {
  struct Case {
    const char* name;
    std::vector<LineRun> runs;
    std::string want;
  } cases[] = {
      {"no change", {same(5)}, ""},
      {"no runs", {}, ""},
      {"a file added",
       {change(0, 2)},
       "@@ -0,0 +1,2 @@\n@@ -1,0 +1,2 @@\n"
       "@@ -0,0 +1,2 @@\n-0o0+0 +0n0+2 "},
      {"one line replaced in the middle: context clipped to three",
       {same(10), change(1, 1), same(10)},
       "@@ -8,7 +8,7 @@\n@@ -8,7 +8,7 @@\n"
       "@@ -8,7 +8,7 @@\n 0o7+3 -1o0+1 +1n0+1  2o0+3 "},
      {"a single line with no context",
       {change(1, 1)},
       "@@ -1 +1 @@\n@@ -1,1 +1,1 @@\n"
       "@@ -1 +1 @@\n-0o0+1 +0n0+1 "},
      {"an insertion after two lines: the old range is empty after line 2",
       {same(2), change(0, 1)},
       "@@ -1,2 +1,3 @@\n@@ -1,2 +1,3 @@\n"
       "@@ -1,2 +1,3 @@\n 0o0+2 -1o0+0 +1n0+1 "},
      {"changes six lines apart share a hunk",
       {change(1, 1), same(6), change(1, 0), same(1)},
       "@@ -1,9 +1,8 @@\n@@ -1,9 +1,8 @@\n"
       "@@ -1,9 +1,8 @@\n-0o0+1 +0n0+1  1o0+6 -2o0+1 +2n0+0  3o0+1 "},
      {"changes seven lines apart do not",
       {change(1, 1), same(7), change(1, 2)},
       "@@ -1,4 +1,4 @@\n@@ -1,4 +1,4 @@\n@@ -6,4 +6,5 @@\n@@ -6,4 +6,5 @@\n"
       "@@ -1,4 +1,4 @@\n-0o0+1 +0n0+1  1o0+3 @@ -6,4 +6,5 @@\n 1o4+3 -2o0+1 +2n0+2 "},
      {"adjacent changed runs join",
       {same(1), change(1, 0), change(0, 1)},
       "@@ -1,2 +1,2 @@\n@@ -1,2 +1,2 @@\n"
       "@@ -1,2 +1,2 @@\n 0o0+1 -1o0+1 +1n0+0 -2o0+0 +2n0+1 "},
  };
  // The case name goes into the failure message so a failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(describe(c.runs), c.want) << c.name;
}

}  // namespace
}  // namespace ombrel_cli
