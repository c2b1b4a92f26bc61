/*
 * Lays lists of JSON items out as text tables. select_columns ranks the field keys found across
 * the items, and make_cell formats each item's value for a column and marks cells that must not be
 * wrapped. column_widths fits the columns into the render width, is_numeric_column flags columns
 * whose name or values are numeric, and wrap_cell_text breaks one cell into lines of its column
 * width.
 */
#include "output/table_layout.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "common/ascii_case.h"
#include "common/white_space.h"
#include "display/display_text.h"
#include "output/field_format.h"
#include "output/field_selection.h"
#include "output/keys.h"
#include "output/relative_time.h"

namespace ombrel_cli {

namespace {

// Columns taken by each row's leading prefix and by the gap between neighbouring columns;
// column_widths counts both as overhead.
constexpr size_t kRowPrefixWidth = 3;
constexpr size_t kGapWidth = 2;
// A column may shrink to this width unless its header or a keep_whole cell is wider.
constexpr size_t kNarrowColumn = 8;

// A floating-point number as a program's number reader takes it: optional
// sign, then "inf", "infinity" or "nan" in any case, or digits with at most
// one decimal point (at least one digit) and an optional exponent.
bool is_float_text(std::string_view s) {
  // Examples: "-1.5e3", ".5" and "+INF" pass; ".", "1e" and "12abc" fail.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (common::equals_ignoring_ascii_case(s, "inf") || common::equals_ignoring_ascii_case(s, "infinity") || common::equals_ignoring_ascii_case(s, "nan")) return true;
  size_t pos = 0, digits = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos, ++digits;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    const size_t exponent_start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == exponent_start) return false;
  }
  return pos == s.size();
}

bool is_numeric_value(const nlohmann::json& value) {
  if (value.is_number()) return true;
  if (!value.is_string()) return false;
  std::string_view text = value.get_ref<const std::string&>();
  while (text.ends_with('%')) text.remove_suffix(1);
  return is_float_text(text);
}

// The words of `text`: runs of non-white-space characters.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    // Bytes that are not valid UTF-8 never count as white space, so they stay inside a word.
    const bool space = it->valid && common::is_white_space(it->code_point);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, it.offset() - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = it.offset();
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::vector<std::string> select_columns(const std::vector<const nlohmann::json*>& items) {
  struct Stats {
    size_t count = 0;
    size_t first_item = 0;
  };
  std::map<std::string, Stats, std::less<>> stats;
  for (size_t i = 0; i < items.size(); ++i) {
    for (auto it = items[i]->begin(); it != items[i]->end(); ++it) {
      if (!member_is_field(it.key(), *it)) continue;
      // try_emplace keeps the index of the first item holding the key; later items only raise the
      // count.
      auto [entry, fresh] = stats.try_emplace(it.key(), Stats{0, i});
      ++entry->second.count;
    }
  }
  struct Candidate {
    unsigned priority;
    size_t count;
    size_t first_item;
    const std::string* key;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, s] : stats) candidates.push_back({field_priority(key), s.count, s.first_item, &key});
  // Order: lower field_priority first, then keys present in more items, then keys first seen in an
  // earlier item, then the key text.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::make_tuple(a.priority, b.count, a.first_item, std::string_view(*a.key)) <
           std::make_tuple(b.priority, a.count, b.first_item, std::string_view(*b.key));
  });
  std::vector<std::string> columns;
  for (size_t i = 0; i < candidates.size() && i < kMaxTableColumns; ++i) columns.push_back(*candidates[i].key);
  return columns;
}

TableCell make_cell(const nlohmann::json& item, const std::string& key, int64_t now) {
  const auto it = item.find(key);
  // A missing member shows as an em dash with no value, and is_numeric_column then skips it.
  if (it == item.end()) return TableCell{"\u2014", nullptr, false};
  TableCell cell{format_field_value_at(key, *it, std::numeric_limits<size_t>::max(), now), &*it, false};
  // Cells kept whole are UUIDs and timestamp strings that relative_timestamp_at cannot turn into a
  // distance, so those strings are shown as written.
  cell.keep_whole = is_uuid_text(cell.text) ||
                    (it->is_string() && is_timestamp_key(key) &&
                     !relative_timestamp_at(it->get_ref<const std::string&>(), now));
  return cell;
}

std::vector<size_t> column_widths(const std::vector<std::string>& headers,
                                  const std::vector<std::vector<TableCell>>& rows, size_t width) {
  const size_t columns = headers.size();
  std::vector<size_t> natural(columns), minimum(columns);
  for (size_t c = 0; c < columns; ++c) {
    const size_t header = display_width(headers[c]);
    size_t widest = header, widest_whole = 0;
    for (const auto& row : rows) {
      const size_t w = display_width(row[c].text);
      widest = std::max(widest, w);
      if (row[c].keep_whole) widest_whole = std::max(widest_whole, w);
    }
    natural[c] = widest;
    // Example: values 40 columns wide under the header "Title" may shrink to 8, but the header
    // "Repository" keeps its column at 10.
    minimum[c] = std::max({std::min(widest, kNarrowColumn), header, widest_whole});
  }

  // Example: 4 columns take 3 + 2 * 3 = 9 columns of overhead, leaving 71 of a width of 80.
  const size_t overhead = kRowPrefixWidth + kGapWidth * (columns > 0 ? columns - 1 : 0);
  const size_t available = width > overhead ? width - overhead : 0;
  if (std::accumulate(natural.begin(), natural.end(), size_t{0}) <= available) return natural;

  std::vector<size_t> widths = minimum;
  size_t used = std::accumulate(widths.begin(), widths.end(), size_t{0});
  // When even the minimums do not fit, they are returned as they are and the table runs wider than
  // `width`.
  if (used >= available) return widths;
  size_t left = available - used;
  bool gave = true;
  // Spare columns go out one per column per pass, left to right, to columns still under their
  // natural width: minimums [8, 8], naturals [20, 10] and 30 available end at [20, 10].
  while (left > 0 && gave) {
    gave = false;
    for (size_t c = 0; c < columns && left > 0; ++c) {
      if (widths[c] < natural[c]) {
        ++widths[c];
        --left;
        gave = true;
      }
    }
  }
  return widths;
}

bool is_numeric_column(std::string_view key, const std::vector<std::vector<TableCell>>& rows, size_t column) {
  static constexpr std::string_view kNumericKeys[] = {"count",    "total",      "number",    "percent",
                                                      "progress", "totalcount", "percentage"};
  const std::string normal = normalize_key(key);
  // A listed name such as total_count makes the column numeric whatever its values.
  if (std::find(std::begin(kNumericKeys), std::end(kNumericKeys), normal) != std::end(kNumericKeys)) return true;
  bool any = false;
  for (const auto& row : rows) {
    const nlohmann::json* value = row[column].value;
    if (value == nullptr) continue;
    if (!is_numeric_value(*value)) return false;
    any = true;
  }
  // Otherwise every present value must be numeric, and a column with no present value is not
  // numeric.
  return any;
}

std::vector<std::string> wrap_cell_text(std::string_view text, size_t width) {
  if (width == 0) return {""};
  // Text that fits is returned untouched; wrapped text is rebuilt from its words joined by single
  // spaces.
  if (display_width(text) <= width) return {std::string(text)};

  std::vector<std::string> lines;
  std::string current;
  size_t current_width = 0;
  for (std::string_view word : split_words(text)) {
    const size_t word_width = display_width(word);
    const size_t needed = current_width + word_width + (current.empty() ? 0 : 1);
    if (needed <= width) {
      if (!current.empty()) current.push_back(' ');
      current.append(word);
      current_width = needed;
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    current_width = 0;
    if (word_width <= width) {
      current = std::string(word);
      current_width = word_width;
      continue;
    }
    // Cut the word: every full piece is a line, the last piece stays open.
    for (auto it = Utf8Chars(word).begin(); it != Utf8Chars(word).end(); ++it) {
      const size_t w = char_width(it->code_point);
      // The check requires a non-empty line, so a character wider than the column still gets a
      // line of its own.
      if (!current.empty() && current_width + w > width) {
        lines.push_back(std::move(current));
        current.clear();
        current_width = 0;
      }
      if (it->valid) {
        current.append(word.substr(it.offset(), it->length));
      } else {
        append_utf8(current, kReplacementChar);
      }
      current_width += w;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  // White space alone that is wider than the column has no words and yields one empty line.
  if (lines.empty()) lines.emplace_back();
  if (lines.size() > kMaxCellLines) {
    lines.resize(kMaxCellLines);
    // Past kMaxCellLines, the remaining lines are dropped, and the last kept line gets an ellipsis
    // and is passed through truncate_text at the column width.
    lines.back() = truncate_text(lines.back() + "\u2026", width);
  }
  return lines;
}

}  // namespace ombrel_cli
