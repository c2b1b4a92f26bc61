/*
 * Exercises the table layout helpers of the human renderer on small fixed inputs: column choice,
 * cell building, width sharing, numeric-column detection and cell wrapping. The helpers pointers
 * and rows_of turn plain test data into the shapes these functions take. The wrap cases also check
 * that no line is wider than its column.
 */
#include "output/table_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/display_text.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// The pointers point into `items`, so the vector must outlive every call that gets them and must
// not change while they are used.
std::vector<const json*> pointers(const std::vector<json>& items) {
  std::vector<const json*> out;
  for (const json& item : items) out.push_back(&item);
  return out;
}

// Of the eight keys, number and title win by priority and g by being in both items. Six columns
// leave room for only a, b and c after them, so d, e, f and z, which first appears in the second
// item, are dropped.
TEST(SelectColumns, PriorityThenPresenceThenFirstSight) {
  const std::vector<json> items = {
      {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"title", "t"}},
      {{"z", 1}, {"g", 2}, {"number", 3}},
  };
  // number (0) and title (4) first; g is in both items; the rest by first
  // sight, then bytes, until six columns are chosen.
  EXPECT_EQ(select_columns(pointers(items)), (std::vector<std::string>{"number", "title", "g", "a", "b", "c"}));
}

// tags is left out as an array, body by its key and note because it holds only white space; the
// boolean ok still qualifies.
TEST(SelectColumns, SkipsArraysHeavyKeysAndBlanks) {
  const std::vector<json> items = {{{"tags", {"x"}}, {"body", "b"}, {"note", " "}, {"ok", true}}};
  EXPECT_EQ(select_columns(pointers(items)), (std::vector<std::string>{"ok"}));
}

// The identifier and the date-only value keep their cells whole, while createdAt, measured against
// a non-zero now, does not. A member the item lacks gives the dash text and no value pointer.
TEST(MakeCell, KeepsIdentifiersAndDatesWhole) {
  const json item = {{"id", "123e4567-e89b-12d3-a456-426614174000"}, {"dueAt", "2024-05-01"},
                     {"createdAt", "2024-01-01T00:00:00Z"}};
  EXPECT_TRUE(make_cell(item, "id", 0).keep_whole);
  EXPECT_TRUE(make_cell(item, "dueAt", 0).keep_whole);
  EXPECT_FALSE(make_cell(item, "createdAt", 1704067200).keep_whole);
  const TableCell missing = make_cell(item, "title", 0);
  EXPECT_EQ(missing.text, "\u2014");
  EXPECT_EQ(missing.value, nullptr);
}

// Every cell gets no JSON value and keep_whole off, so column_widths sees only the text widths.
std::vector<std::vector<TableCell>> rows_of(const std::vector<std::vector<std::string>>& texts) {
  std::vector<std::vector<TableCell>> rows;
  for (const auto& row : texts) {
    std::vector<TableCell> cells;
    for (const auto& text : row) cells.push_back(TableCell{text, nullptr, false});
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The Number column takes the header's 6, which is wider than its cells "1" and "22"; the Title
// column takes its widest cell, 24.
TEST(ColumnWidths, NaturalWhenTheyFit) {
  const auto rows = rows_of({{"1", "Add parser"}, {"22", "Fix crash on empty input"}});
  EXPECT_EQ(column_widths({"Number", "Title"}, rows, 120), (std::vector<size_t>{6, 24}));
  // 3 + 6 + 2 + 24 = 35 fits exactly
  EXPECT_EQ(column_widths({"Number", "Title"}, rows, 35), (std::vector<size_t>{6, 24}));
}

// Both natural widths are 20, and 3 + 20 + 2 + 20 = 45 exceeds 30, so the minimum-and-share path
// is taken; the odd unit goes to the left column.
TEST(ColumnWidths, SharesTheRoomLeftToRight) {
  const auto rows = rows_of({{"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"}});
  // available 30 - 3 - 2 = 25; minimums 8 + 8; 9 more go 5 left, 4 right
  EXPECT_EQ(column_widths({"A", "B"}, rows, 30), (std::vector<size_t>{13, 12}));
}

// The whole identifier raises the first column to 36 and the header raises the second to 13; 3 +
// 36 + 2 + 13 = 54 is returned even though the width is 20.
TEST(ColumnWidths, MinimumsMayExceedTheWidth) {
  auto rows = rows_of({{"123e4567-e89b-12d3-a456-426614174000", "some text here"}});
  rows[0][0].keep_whole = true;
  EXPECT_EQ(column_widths({"ID", "A Long Header"}, rows, 20), (std::vector<size_t>{36, 13}));
}

// Each index picks a value for a one-cell row, and -1 gives a cell with no value. Valueless cells
// are ignored, but a column with no values at all is numeric only by its key, as in total_count
// and Number.
TEST(IsNumericColumn, ByKeyOrByEveryValue) {
  const std::vector<json> values = {"12%", "3.5", 7, "word", "-1e3", "inf"};
  const auto column = [&](std::vector<int> which) {
    std::vector<std::vector<TableCell>> rows;
    for (int i : which) rows.push_back({TableCell{"", i < 0 ? nullptr : &values[i], false}});
    return rows;
  };
  EXPECT_TRUE(is_numeric_column("score", column({0, 1, 2}), 0));
  EXPECT_FALSE(is_numeric_column("score", column({0, 3}), 0));
  EXPECT_TRUE(is_numeric_column("score", column({4, 5, -1}), 0));
  EXPECT_FALSE(is_numeric_column("score", column({-1, -1}), 0));
  EXPECT_TRUE(is_numeric_column("total_count", column({-1, -1}), 0));
  EXPECT_TRUE(is_numeric_column("Number", column({3}), 0));
}

// The cases show that a cut word's last piece joins the next word ("kl x") and that each CJK
// character, two columns wide, fills a width of 3 on its own. Text needing more than five lines
// keeps five, and the last one shrinks so that the "…" still fits, as in "aaa…".
TEST(WrapCellText, WrapsAtWordsAndCutsLongWords) {
  struct Case {
    std::string text;
    size_t width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"short", 10, {"short"}},
      {"anything", 0, {""}},
      {"Fix crash on empty input", 10, {"Fix crash", "on empty", "input"}},
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"ab abcdefghijkl x", 5, {"ab", "abcde", "fghij", "kl x"}},
      {"\u4E00\u4E8C\u4E09", 3, {"\u4E00", "\u4E8C", "\u4E09"}},
      {"   ", 2, {""}},
      {"one two three four five six seven", 5, {"one", "two", "three", "four", "five\u2026"}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 4, {"aaaa", "aaaa", "aaaa", "aaaa", "aaa\u2026"}},
  };
  // Besides the exact lines, each case checks that every line's display width stays within the
  // requested width.
  for (const Case& c : cases) {
    const auto lines = wrap_cell_text(c.text, c.width);
    EXPECT_EQ(lines, c.lines) << c.text << " @" << c.width;
    for (const auto& line : lines) EXPECT_LE(display_width(line), std::max<size_t>(c.width, 0));
  }
}

}  // namespace
}  // namespace ombrel_cli
