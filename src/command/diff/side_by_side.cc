#include "command/diff/side_by_side.h"

#include <algorithm>

#include "base/unicode_space.h"
#include "command/diff/expand_tabs.h"
#include "command/diff/line_diff.h"

namespace ombrel_cli {
namespace {

std::string display_text(std::string_view line, unsigned tab_width) {
  return expand_tabs(trim_end(line), tab_width);
}

// The lines a side is compared by: those of its bytes when it has them.
// Lossy decoding replaces only bytes of broken characters, never a line
// end, so these lines stand line for line beside those of the text.
std::vector<std::string_view> compared_lines(const std::vector<std::string_view>& text_lines,
                                             std::optional<std::string_view> bytes) {
  if (!bytes) return text_lines;
  std::vector<std::string_view> lines = split_lines_any_eol(*bytes);
  return lines.size() == text_lines.size() ? lines : text_lines;
}

}  // namespace

std::vector<DiffLine> compute_side_by_side(std::string_view old_text, std::string_view new_text,
                                           unsigned tab_width, std::span<const LineAnchor> old_anchors,
                                           std::span<const LineAnchor> new_anchors,
                                           std::optional<std::string_view> old_bytes,
                                           std::optional<std::string_view> new_bytes) {
  const std::vector<std::string_view> old_lines = split_lines_any_eol(old_text);
  const std::vector<std::string_view> new_lines = split_lines_any_eol(new_text);
  const std::vector<DiffRun> runs = diff_texts(compared_lines(old_lines, old_bytes), compared_lines(new_lines, new_bytes));

  std::vector<DiffLine> rows;
  std::optional<WordSplitter> splitter;  // opened at the first paired line
  const auto old_cell = [&](size_t index) {
    return NumberedLine{line_number(old_anchors, index), display_text(old_lines[index], tab_width)};
  };
  const auto new_cell = [&](size_t index) {
    return NumberedLine{line_number(new_anchors, index), display_text(new_lines[index], tab_width)};
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    const DiffRun& run = runs[r];
    if (run.kind == DiffOpKind::Equal) {
      for (size_t k = 0; k < run.length; ++k) {
        DiffLine row;
        row.old_line = old_cell(run.old_start + k);
        row.new_line = new_cell(run.new_start + k);
        rows.push_back(std::move(row));
      }
      continue;
    }
    // A changed block: deletions, then the insertions that follow them.
    size_t deleted = 0, inserted = 0, old_start = run.old_start, new_start = run.new_start;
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
    for (size_t k = 0; k < std::max(deleted, inserted); ++k) {
      DiffLine row;
      if (k < deleted) row.old_line = old_cell(old_start + k);
      if (k < inserted) row.new_line = new_cell(new_start + k);
      if (row.old_line && row.new_line) {
        row.change_type = ChangeType::Modified;
        if (!splitter) splitter.emplace();
        if (auto emphasis = word_emphasis(row.old_line->text, row.new_line->text, *splitter)) {
          row.old_segments = std::move(emphasis->old_segments);
          row.new_segments = std::move(emphasis->new_segments);
        }
      } else {
        row.change_type = row.old_line ? ChangeType::Delete : ChangeType::Insert;
      }
      rows.push_back(std::move(row));
    }
  }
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
  for (const DiffRun& run : diff_texts(old_lines, new_lines)) {
    if (run.kind == DiffOpKind::Insert) added += run.length;
    if (run.kind == DiffOpKind::Delete) removed += run.length;
  }
  return {added, removed};
}

}  // namespace ombrel_cli
