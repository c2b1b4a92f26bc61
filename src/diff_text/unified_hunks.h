// The hunks of a unified diff: which changes of a line diff share a hunk,
// how much unchanged text surrounds them, and the "@@ ... @@" line that
// opens each. The client's working-tree text and the engine adapter's text
// both group their changes here, so they break a file into the same hunks;
// they differ only in how a hunk's line ranges are written (HunkHeaderStyle)
// and in how they hold their lines (indexes into split lines, or byte runs).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace ombrel_cli {

// Lines of context around each change; unchanged runs longer than twice
// this split hunks.
inline constexpr std::size_t kUnifiedContextLines = 3;

// A run of a line diff, in order: unchanged lines (as many on both sides)
// or a changed block (old lines replaced by new ones).
struct LineRun {
  bool changed = false;
  std::size_t old_lines = 0;
  std::size_t new_lines = 0;  // equal to old_lines when unchanged
};

// One hunk: the runs first_run..last_run (both changed), preceded by the
// last `lead` lines of the unchanged run before them and followed by the
// first `trail` lines of the unchanged run after them. Starts are 0-based
// line numbers of the hunk's first line, the lead's.
struct UnifiedHunk {
  std::size_t first_run = 0;
  std::size_t last_run = 0;
  std::size_t lead = 0;
  std::size_t trail = 0;
  std::size_t old_start = 0;
  std::size_t new_start = 0;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
};

// How a header writes a range of `count` lines from 0-based line `start`:
//   kShort  "S" for one line, "S,N" otherwise, S = start + 1; but for no
//           line "start,0", the line before: the client's working-tree text
//   kFull   always "S,N" with S = start + 1: the engine adapter's text
enum class HunkHeaderStyle { kShort, kFull };

// The hunks of `runs`, in order: kUnifiedContextLines of context around
// each change, changes at most twice that many unchanged lines apart in one
// hunk. No changed run, no hunk.
std::vector<UnifiedHunk> group_hunks(std::span<const LineRun> runs);

// "@@ -OLD +NEW @@\n".
void append_hunk_header(std::string& out, const UnifiedHunk& hunk, HunkHeaderStyle style);

// Which side of a run a written line comes from.
enum class HunkSide { kOld, kNew };

// Appends every hunk of `runs`, its header and then its lines: the lead,
// each run's lines (unchanged ones as context, a changed one's old lines
// marked '-' and then its new lines marked '+'), the trail. The caller
// writes the lines: `append_lines(mark, run, side, from, count)` appends
// the `count` lines of run `run` from its line `from` (0-based within the
// run, on `side`), each after `mark`.
template <class AppendLines>
void append_hunks(std::string& out, std::span<const LineRun> runs, HunkHeaderStyle style,
                  AppendLines&& append_lines) {
  for (const UnifiedHunk& hunk : group_hunks(runs)) {
    append_hunk_header(out, hunk, style);
    if (hunk.lead > 0) {
      const std::size_t before = hunk.first_run - 1;
      append_lines(' ', before, HunkSide::kOld, runs[before].old_lines - hunk.lead, hunk.lead);
    }
    for (std::size_t k = hunk.first_run; k <= hunk.last_run; ++k) {
      const LineRun& run = runs[k];
      if (run.changed) {
        append_lines('-', k, HunkSide::kOld, 0, run.old_lines);
        append_lines('+', k, HunkSide::kNew, 0, run.new_lines);
      } else {
        append_lines(' ', k, HunkSide::kOld, 0, run.old_lines);
      }
    }
    if (hunk.trail > 0) append_lines(' ', hunk.last_run + 1, HunkSide::kOld, 0, hunk.trail);
  }
}

}  // namespace ombrel_cli
