/*
 * Runs the in-file search over the side-by-side rows and copies the selected text.
 * find_search_matches lower-cases the query and each cell and collects overlapping hits ordered by
 * row, old side before new. SearchState relies on that order to step through the hits with
 * wrap-around and to find a row's hits by bisection. refocus_match keeps the focus after the
 * matches are recomputed. extract_selected_text turns character columns into byte offsets through
 * byte_of_column.
 */
#include "viewer/search.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace ombrel_cli {

void SearchState::push_char(char32_t c) { append_utf8(query, c); }

void SearchState::pop_char() {
  if (query.empty()) return;
  // The whole last UTF-8 sequence is removed, so a two-byte "é" goes in one step instead of
  // leaving a broken byte.
  query.resize(query.size() - decode_utf8_before(query, query.size()).length);
}

std::optional<std::size_t> SearchState::find_prev() {
  if (matches.empty()) return std::nullopt;
  // With no focus, or the focus on match 0, it wraps to the last match.
  const std::size_t i = current_match && *current_match > 0 ? *current_match - 1 : matches.size() - 1;
  current_match = i;
  return matches[i].row;
}

std::optional<std::size_t> SearchState::find_next() {
  if (matches.empty()) return std::nullopt;
  // With no focus it starts at index 1, not 0. With 3 matches and the focus on 2, index 3 wraps to
  // 0.
  std::size_t i = current_match ? *current_match + 1 : 1;
  if (i >= matches.size()) i = 0;
  current_match = i;
  return matches[i].row;
}

std::vector<SearchState::LineMatch> SearchState::get_matches_for_line(std::size_t row, Side side) const {
  std::vector<LineMatch> out;
  // Matches are in row order: find the first of the row by bisection.
  auto it = std::lower_bound(matches.begin(), matches.end(), row,
                             [](const SearchMatch& m, std::size_t r) { return m.row < r; });
  for (; it != matches.end() && it->row == row; ++it) {
    if (it->side != side) continue;
    const auto index = static_cast<std::size_t>(it - matches.begin());
    // The current flag compares the position in the whole list, not within this row.
    out.push_back({it->start, it->end, current_match == index});
  }
  return out;
}

void SearchState::clear_query() {
  query.clear();
  matches.clear();
  current_match.reset();
}

const std::optional<NumberedLine>& cell_of(const DiffLine& row, Side side) {
  return side == Side::Old ? row.old_line : row.new_line;
}

namespace {

void find_in(std::string_view haystack, std::string_view needle, std::size_t row, Side side,
             std::vector<SearchMatch>& out) {
  std::size_t from = 0;
  while (from <= haystack.size()) {
    const std::size_t at = haystack.find(needle, from);
    if (at == std::string_view::npos) return;
    // Offsets are into the lower-cased text, which is what the highlighting must use.
    out.push_back({row, at, at + needle.size(), side});
    // The next search starts one character after the hit's start, so
    // overlapping hits are found and no character is cut.
    from = at + decode_utf8_at(haystack, at).length;
  }
}

}  // namespace

std::vector<SearchMatch> find_search_matches(std::string_view query, std::span<const DiffLine> rows,
                                             std::optional<Side> only) {
  std::vector<SearchMatch> out;
  if (query.empty()) return out;
  // The needle is lowered once, and each cell is lowered as it is searched, so matching ignores
  // case on both sides.
  const std::string needle = unicode_lower(query);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Old is searched before New within each row, which keeps the order that
    // get_matches_for_line's bisection relies on.
    for (Side side : {Side::Old, Side::New}) {
      // update_search_matches passes the fullscreen side here, so only the shown panel is
      // searched.
      if (only && *only != side) continue;
      const auto& cell = cell_of(rows[r], side);
      if (!cell) continue;
      find_in(unicode_lower(cell->text), needle, r, side, out);
    }
  }
  return out;
}

std::optional<std::size_t> refocus_match(const std::vector<SearchMatch>& matches, const SearchMatch& focused) {
  if (matches.empty()) return std::nullopt;
  // The exact same hit comes first. Failing that, the first match on or after its row is used,
  // whatever its side or offset. If none lies that far down, the focus wraps to 0.
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (matches[i] == focused) return i;
  }
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].row >= focused.row) return i;
  }
  return 0;
}

std::size_t byte_of_column(std::string_view text, std::size_t column) {
  std::size_t pos = 0;
  // A column past the end of the text stops at its size, so column 99 of "three" is byte 5.
  for (std::size_t c = 0; c < column && pos < text.size(); ++c) pos += decode_utf8_at(text, pos).length;
  return pos;
}

std::optional<std::string> extract_selected_text(const Selection& selection, std::span<const DiffLine> rows) {
  if (!selection.active()) return std::nullopt;
  auto first = std::pair{selection.start_row, selection.start_col};
  auto last = std::pair{selection.end_row, selection.end_col};
  // Pairs compare by row and then by column, so a drag made backwards is put in reading order.
  if (last < first) std::swap(first, last);
  const auto [r1, c1] = first;
  const auto [r2, c2] = last;
  std::vector<std::string_view> parts;
  // Rows past the end of the span are ignored.
  for (std::size_t r = r1; r <= r2 && r < rows.size(); ++r) {
    const auto& cell = cell_of(rows[r], *selection.side);
    if (!cell) continue;
    std::string_view text = cell->text;
    // In Lines mode each cell is taken whole. In Chars mode the first row starts at c1 and the
    // last row ends before c2.
    if (selection.mode == SelectionMode::Chars) {
      const std::size_t from = r == r1 ? byte_of_column(text, c1) : 0;
      const std::size_t to = r == r2 ? byte_of_column(text, c2) : text.size();
      // A start at or after the end gives an empty piece instead of an out-of-range substr.
      text = from < to ? text.substr(from, to - from) : std::string_view{};
    }
    parts.push_back(text);
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\n';
    out += parts[i];
  }
  // A zero-width Chars selection ends up empty and returns none.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace ombrel_cli
