// Side-by-side rows of one file: unchanged lines on both sides, removed
// lines on the left, added lines on the right, and a removed line paired
// with an added one on a row of its own with its changed words emphasised.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/file_diff.h"
#include "command/diff/line_diff.h"
#include "command/diff/word_diff.h"

namespace ombrel_cli {

enum class ChangeType { Equal, Delete, Insert, Modified };

// One cell: the line's number in its text (from 1) and its display text
// (trailing white space removed, tabs expanded).
struct NumberedLine {
  std::size_t number = 0;
  std::string text;

  friend bool operator==(const NumberedLine&, const NumberedLine&) = default;
};

struct DiffLine {
  std::optional<NumberedLine> old_line;
  std::optional<NumberedLine> new_line;
  ChangeType change_type = ChangeType::Equal;
  // Word emphasis of a Modified row; both present or both absent.
  std::optional<std::vector<InlineSegment>> old_segments;
  std::optional<std::vector<InlineSegment>> new_segments;
};

// A cell's text: the line without its trailing white space (and line end),
// tabs expanded.
std::string cell_text(std::string_view line, unsigned tab_width);

// The line diff a file's rows follow, over its sides' lines (split at any
// line end); a side with bytes that are not UTF-8 (FileDiff::old_bytes) is
// compared by them, line for line.
std::vector<DiffRun> side_by_side_runs(const std::vector<std::string_view>& old_lines,
                                       const std::vector<std::string_view>& new_lines,
                                       std::optional<std::string_view> old_bytes = std::nullopt,
                                       std::optional<std::string_view> new_bytes = std::nullopt);

// Where a row lacks a side.
inline constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

// The rows of a line diff in display order, as indices into the two sides'
// lines: calls row(old_index, new_index, change type) once per row, an
// index being kNoLine where the row lacks that side. A block of removed
// lines followed by added lines pairs them by position into Modified rows,
// the longer side's rest becoming Delete or Insert rows.
template <class Row>
void for_each_row(std::span<const DiffRun> runs, Row&& row) {
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const DiffRun& run = runs[r];
    if (run.kind == DiffOpKind::Equal) {
      for (std::size_t k = 0; k < run.length; ++k) row(run.old_start + k, run.new_start + k, ChangeType::Equal);
      continue;
    }
    // A changed block: deletions, then the insertions that follow them.
    std::size_t deleted = 0, inserted = 0, new_start = run.new_start;
    if (run.kind == DiffOpKind::Delete) {
      deleted = run.length;
      if (r + 1 < runs.size() && runs[r + 1].kind == DiffOpKind::Insert) {
        inserted = runs[r + 1].length;
        new_start = runs[r + 1].new_start;
        ++r;
      }
    } else {
      inserted = run.length;
    }
    for (std::size_t k = 0; k < std::max(deleted, inserted); ++k) {
      const std::size_t old_index = k < deleted ? run.old_start + k : kNoLine;
      const std::size_t new_index = k < inserted ? new_start + k : kNoLine;
      row(old_index, new_index,
          old_index == kNoLine ? ChangeType::Insert : new_index == kNoLine ? ChangeType::Delete : ChangeType::Modified);
    }
  }
}

// The rows of a file in display order. Lines end at "\n", "\r\n" or a lone
// "\r" and are compared whole; a block of removed lines followed by added
// lines pairs them by position into Modified rows, the longer side's rest
// becoming Delete or Insert rows.
// Line numbers count from 1 on each side, or by the side's anchors when
// given (see LineAnchor).
// A side whose text is the lossy decoding of bytes that are not UTF-8 is
// compared by those bytes (FileDiff::old_bytes), line for line, so that
// lines that decode alike but differ still show as changed.
std::vector<DiffLine> compute_side_by_side(std::string_view old_text, std::string_view new_text,
                                           unsigned tab_width, std::span<const LineAnchor> old_anchors = {},
                                           std::span<const LineAnchor> new_anchors = {},
                                           std::optional<std::string_view> old_bytes = std::nullopt,
                                           std::optional<std::string_view> new_bytes = std::nullopt);

// The rows of one file: its two texts numbered by its anchors.
std::vector<DiffLine> compute_file_rows(const FileDiff& file, unsigned tab_width);

// (added lines, removed lines) by the same line diff.
std::pair<std::size_t, std::size_t> count_added_removed(std::string_view old_text,
                                                        std::string_view new_text);

}  // namespace ombrel_cli
