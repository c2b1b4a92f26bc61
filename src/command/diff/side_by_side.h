// Side-by-side rows of one file: unchanged lines on both sides, removed
// lines on the left, added lines on the right, and a removed line paired
// with an added one on a row of its own with its changed words emphasised.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/file_diff.h"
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
