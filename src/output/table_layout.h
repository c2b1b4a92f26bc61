// The table of the human renderer: which members become columns, how wide
// each column is, which columns are right-aligned, and how a cell wraps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// Tables show at most this many columns, and lists at most this many items.
inline constexpr size_t kMaxTableColumns = 6;
inline constexpr size_t kMaxListItems = 10;
// A wrapped cell is at most this many lines high.
inline constexpr size_t kMaxCellLines = 5;

// One cell: its full text, the member it came from (nullptr when the item
// lacks the member), and whether its column must never be narrower than it.
struct TableCell {
  std::string text;
  const nlohmann::json* value = nullptr;
  bool keep_whole = false;
};

// The columns for `items` (all objects): the keys that qualify as fields in
// any item, ordered by field_priority, then by how many items have them
// (most first), then by the first item that has them, then by key bytes;
// at most kMaxTableColumns of them.
std::vector<std::string> select_columns(const std::vector<const nlohmann::json*>& items);

// The cell of member `key` of `item`, with relative times measured from
// `now`; "—" for a missing member.
TableCell make_cell(const nlohmann::json& item, const std::string& key, int64_t now);

// The width of each column, for a table `width` columns wide with a 3-column
// row prefix and 2-column gaps: the natural widths (widest of header and
// cells) when they fit; else each column starts at min(natural, 8), raised to
// its header and its widest keep_whole cell, and the room left is handed out
// one column at a time, left to right, to columns below their natural width.
// When even the minimums do not fit, the table is wider than `width`.
std::vector<size_t> column_widths(const std::vector<std::string>& headers,
                                  const std::vector<std::vector<TableCell>>& rows, size_t width);

// True when a column reads as numbers: its normalised key is count, total,
// number, percent, progress, totalcount or percentage; or some cell has a
// value and every value is a JSON number or a text that, without trailing
// "%" signs, is a floating-point number ("12%", "3.5", "-1e3").
bool is_numeric_column(std::string_view key, const std::vector<std::vector<TableCell>>& rows, size_t column);

// `text` in lines at most `width` columns wide, broken at Unicode white space;
// a word wider than the column is cut into pieces character by character.
// At most kMaxCellLines lines: when more are needed, the last kept line ends
// in "…". Width 0 gives one empty line.
std::vector<std::string> wrap_cell_text(std::string_view text, size_t width);

}  // namespace ombrel_cli
