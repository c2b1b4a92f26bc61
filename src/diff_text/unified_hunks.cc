/*
 * Groups the runs of a line diff into unified-diff hunks and writes each hunk's "@@" header.
 * group_hunks walks the runs once, tracking the current line number on each side, and records for
 * each hunk its runs, its context and its ranges; append_hunk_header formats the two ranges
 * through append_range in the chosen style.
 */
#include "diff_text/unified_hunks.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace ombrel_cli {
namespace {

constexpr std::size_t kContext = kUnifiedContextLines;
// Unchanged runs of at most this many lines join the changes around them.
constexpr std::size_t kJoinGap = 2 * kContext;

// Example: an empty range at 0-based start 2 is "2,0" in kShort, naming the line before the gap,
// and "3,0" in kFull.
void append_range(std::string& out, std::size_t start, std::size_t count, HunkHeaderStyle style) {
  auto to = std::back_inserter(out);
  if (style == HunkHeaderStyle::kShort && count == 1) {
    fmt::format_to(to, "{}", start + 1);
  } else if (style == HunkHeaderStyle::kShort && count == 0) {
    fmt::format_to(to, "{},0", start);
  } else {
    fmt::format_to(to, "{},{}", start + 1, count);
  }
}

}  // namespace

std::vector<UnifiedHunk> group_hunks(std::span<const LineRun> runs) {
  std::vector<UnifiedHunk> hunks;
  std::size_t old_pos = 0;
  std::size_t new_pos = 0;
  std::size_t i = 0;
  // Positions advance past every run, so on reaching a changed run they hold its first 0-based
  // line on each side.
  while (i < runs.size()) {
    if (!runs[i].changed) {
      old_pos += runs[i].old_lines;
      new_pos += runs[i].new_lines;
      ++i;
      continue;
    }
    // The changes from runs[i] to runs[last], joined across short
    // unchanged runs.
    std::size_t last = i;
    for (;;) {
      if (last + 1 < runs.size() && runs[last + 1].changed) {
        ++last;
      } else if (last + 2 < runs.size() && runs[last + 1].old_lines <= kJoinGap && runs[last + 2].changed) {
        last += 2;
      } else {
        break;
      }
    }
    UnifiedHunk hunk;
    hunk.first_run = i;
    hunk.last_run = last;
    // Lead is clipped to three and to the run's length: after same(10) it is 3, so old_start is 10
    // - 3 = 7, written as 8.
    hunk.lead = i > 0 && !runs[i - 1].changed ? std::min(kContext, runs[i - 1].old_lines) : 0;
    hunk.trail = last + 1 < runs.size() && !runs[last + 1].changed ? std::min(kContext, runs[last + 1].old_lines) : 0;
    // Cannot go below zero: lead never exceeds the run before, whose lines old_pos already counts.
    hunk.old_start = old_pos - hunk.lead;
    hunk.new_start = new_pos - hunk.lead;
    hunk.old_count = hunk.lead + hunk.trail;
    hunk.new_count = hunk.lead + hunk.trail;
    // Unchanged runs joined inside the hunk are counted whole, not clipped to context.
    for (std::size_t k = i; k <= last; ++k) {
      hunk.old_count += runs[k].old_lines;
      hunk.new_count += runs[k].new_lines;
      old_pos += runs[k].old_lines;
      new_pos += runs[k].new_lines;
    }
    hunks.push_back(hunk);
    i = last + 1;
  }
  return hunks;
}

void append_hunk_header(std::string& out, const UnifiedHunk& hunk, HunkHeaderStyle style) {
  out += "@@ -";
  append_range(out, hunk.old_start, hunk.old_count, style);
  out += " +";
  append_range(out, hunk.new_start, hunk.new_count, style);
  out += " @@\n";
}

}  // namespace ombrel_cli
