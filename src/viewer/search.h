// The viewer's in-file search and text selection: their records and pure
// operations over the side-by-side rows of the current file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/diff/side_by_side.h"

namespace ombrel_cli {

// A diff panel: Old is the left one (the old text), New the right one.
enum class Side : unsigned char { Old, New };

// One hit of the search: byte offsets [start, end) in the lower-cased
// display text of a row's cell on `side`.
struct SearchMatch {
  std::size_t row = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  Side side = Side::Old;

  friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// The search started with "/".
struct SearchState {
  std::optional<std::size_t> current_match;
  std::string query;
  // In row order; within a row the old side first, left to right.
  std::vector<SearchMatch> matches;
  bool input_active = false;

  // The query grows or loses its last character; matches are left alone.
  void push_char(char32_t c);
  void pop_char();
  // Steps back to the previous match (wrapping to the last) and returns its
  // row; none when there are no matches.
  std::optional<std::size_t> find_prev();
  // Steps on to the next match: current + 1, or 1 when none is current, 0
  // past the last. None when there are no matches.
  std::optional<std::size_t> find_next();
  // (start, end, is current) of every match on that row and side.
  struct LineMatch {
    std::size_t start;
    std::size_t end;
    bool current;
    friend bool operator==(const LineMatch&, const LineMatch&) = default;
  };
  std::vector<LineMatch> get_matches_for_line(std::size_t row, Side side) const;
  // Query, matches and focus emptied (the prompt is left as it is).
  void clear_query();
};

// Every case-insensitive, overlapping hit of `query` in the rows' display
// texts, in SearchMatch order; a side named by `only` is searched alone.
std::vector<SearchMatch> find_search_matches(std::string_view query, std::span<const DiffLine> rows,
                                             std::optional<Side> only);

// After the matches were recomputed: the index of the match identical to
// `focused`, else of the first on or after its row, else 0; none without
// matches.
std::optional<std::size_t> refocus_match(const std::vector<SearchMatch>& matches, const SearchMatch& focused);

enum class SelectionMode : unsigned char { None, Chars, Lines };

// Text dragged over in one panel. Columns count characters of the cell's
// display text.
struct Selection {
  std::size_t start_row = 0;
  std::size_t start_col = 0;
  std::size_t end_row = 0;
  std::size_t end_col = 0;
  std::optional<Side> side;
  SelectionMode mode = SelectionMode::None;

  bool active() const { return side.has_value() && mode != SelectionMode::None; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// The selected text, cells joined by "\n" (rows without a cell on the
// selection's side add nothing); none when inactive or empty.
std::optional<std::string> extract_selected_text(const Selection& selection, std::span<const DiffLine> rows);

// The cell of a row on one side, if it has one.
const std::optional<NumberedLine>& cell_of(const DiffLine& row, Side side);

// Byte offset of character column `column` in `text` (its size when the
// text is shorter).
std::size_t byte_of_column(std::string_view text, std::size_t column);

}  // namespace ombrel_cli
