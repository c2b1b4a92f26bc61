/*
 * Builds the side-by-side rows of a file. Both texts are split at any line end and diffed line by
 * line, by raw bytes where a side has them and they split into the same number of lines.
 * for_each_row then turns the runs into rows. Each cell holds its line number from the anchors and
 * its display text. Modified rows also get word emphasis from one WordSplitter shared across the
 * file.
 */
#include "command/diff/side_by_side.h"

#include <algorithm>

#include "command/diff/expand_tabs.h"
#include "command/diff/line_diff.h"
#include "common/white_space.h"

namespace ombrel_cli {

std::string cell_text(std::string_view line, unsigned tab_width) {
  // Lines are compared untrimmed, so "x  " against "x" is a Modified row whose two cells both read
  // "x".
  return expand_tabs(common::trim_end(line), tab_width);
}

namespace {

// The lines a side is compared by: those of its bytes when it has them.
// Lossy decoding replaces only bytes of broken characters, never a line
// end, so these lines stand line for line beside those of the text.
std::vector<std::string_view> compared_lines(const std::vector<std::string_view>& text_lines,
                                             std::optional<std::string_view> bytes) {
  if (!bytes) return text_lines;
  std::vector<std::string_view> lines = split_lines_any_eol(*bytes);
  // If the byte lines differ in count from the text lines, the text lines are compared instead, so
  // every run index stays valid for old_lines and new_lines.
  return lines.size() == text_lines.size() ? lines : text_lines;
}

}  // namespace

std::vector<DiffRun> side_by_side_runs(const std::vector<std::string_view>& old_lines,
                                       const std::vector<std::string_view>& new_lines,
                                       std::optional<std::string_view> old_bytes,
                                       std::optional<std::string_view> new_bytes) {
  return diff_texts(compared_lines(old_lines, old_bytes), compared_lines(new_lines, new_bytes));
}

std::vector<DiffLine> compute_side_by_side(std::string_view old_text, std::string_view new_text,
                                           unsigned tab_width, std::span<const LineAnchor> old_anchors,
                                           std::span<const LineAnchor> new_anchors,
                                           std::optional<std::string_view> old_bytes,
                                           std::optional<std::string_view> new_bytes) {
  const std::vector<std::string_view> old_lines = split_lines_any_eol(old_text);
  const std::vector<std::string_view> new_lines = split_lines_any_eol(new_text);
  const std::vector<DiffRun> runs = side_by_side_runs(old_lines, new_lines, old_bytes, new_bytes);

  std::vector<DiffLine> rows;
  std::optional<WordSplitter> splitter;  // opened at the first paired line
  for_each_row(runs, [&](std::size_t old_index, std::size_t new_index, ChangeType type) {
    DiffLine row;
    row.change_type = type;
    // kNoLine marks a missing side; a Modified row always has both sides, which the word emphasis
    // below relies on.
    if (old_index != kNoLine) {
      row.old_line = NumberedLine{line_number(old_anchors, old_index), cell_text(old_lines[old_index], tab_width)};
    }
    if (new_index != kNoLine) {
      row.new_line = NumberedLine{line_number(new_anchors, new_index), cell_text(new_lines[new_index], tab_width)};
    }
    if (type == ChangeType::Modified) {
      // The splitter is created once, only when the file has a Modified row, and reused for every
      // later one.
      if (!splitter) splitter.emplace();
      // word_emphasis may return nothing; the row then keeps both segment lists empty, as with
      // "old one" against "new two".
      if (auto emphasis = word_emphasis(row.old_line->text, row.new_line->text, *splitter)) {
        row.old_segments = std::move(emphasis->old_segments);
        row.new_segments = std::move(emphasis->new_segments);
      }
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<DiffLine> compute_file_rows(const FileDiff& file, unsigned tab_width) {
  return compute_side_by_side(file.old_content, file.new_content, tab_width, file.old_anchors, file.new_anchors,
                              file.old_bytes, file.new_bytes);
}

std::pair<std::size_t, std::size_t> count_added_removed(std::string_view old_text,
                                                        std::string_view new_text) {
  const std::vector<std::string_view> old_lines = split_lines_any_eol(old_text);
  const std::vector<std::string_view> new_lines = split_lines_any_eol(new_text);
  std::size_t added = 0, removed = 0;
  // Only Delete and Insert runs are counted, without pairing. "a b c" against "a x c y", one word
  // per line, counts x and y added and b removed, giving (2, 1). Raw bytes are not consulted here,
  // unlike for the rows.
  for (const DiffRun& run : diff_texts(old_lines, new_lines)) {
    if (run.kind == DiffOpKind::Insert) added += run.length;
    if (run.kind == DiffOpKind::Delete) removed += run.length;
  }
  return {added, removed};
}

}  // namespace ombrel_cli
