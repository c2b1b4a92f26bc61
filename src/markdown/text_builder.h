// The line builder that terminal Markdown fills while it walks the parsed
// document: pending spans, finished lines, the style stack, open lists and
// quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/styled_line.h"

namespace ombrel_cli::markdown {

// One open list: the next number of an ordered list, none for bullets.
struct ListState {
  std::optional<uint64_t> next_number;
};

class MarkdownTextBuilder {
 public:
  MarkdownTextBuilder(size_t width, const MarkdownColors& colors) : width_(width), colors_(colors) {}

  const MarkdownColors& colors() const { return colors_; }
  size_t width() const { return width_; }

  // Adds a span to the pending line; an empty text adds nothing. The first
  // span of a line inside quotes is preceded by one muted "│ " per open
  // quote.
  void push_span(std::string_view text, const Style& style);
  // Pushes `text` split at line feeds: the line breaks before every piece
  // but the first.
  void push_text(std::string_view text, const Style& style);
  // A pending table row gets its closing " │" and is finished.
  void finish_table_row();
  // Ends the pending line, then adds one empty line unless the last line is
  // already blank.
  void finish_block();
  // Moves pending spans to a new finished line, when there are any.
  void end_line();
  // Moves pending spans to a new finished line, even when there are none.
  void break_line();
  // Adds an empty line when the last finished line is not blank.
  void blank_line_if_needed();

  Style& style() { return style_; }
  void save_style() { saved_.push_back(style_); }
  void restore_style();

  std::vector<ListState>& lists() { return lists_; }
  std::vector<std::string>& link_destinations() { return links_; }
  std::vector<std::string>& image_destinations() { return images_; }
  size_t& quote_depth() { return quote_depth_; }
  size_t& table_cells() { return table_cells_; }
  bool& in_table() { return in_table_; }

  // The finished lines so far but the last, which stays to tell whether a
  // blank line is needed; `all` ends the pending line and takes every line.
  std::vector<Line> take_finished_lines(bool all);

 private:
  std::vector<Line> lines_;
  Line pending_;
  std::vector<Style> saved_;
  std::vector<ListState> lists_;
  std::vector<std::string> links_;
  std::vector<std::string> images_;
  Style style_;
  size_t quote_depth_ = 0;
  size_t table_cells_ = 0;
  size_t width_;
  MarkdownColors colors_;
  bool in_table_ = false;
};

}  // namespace ombrel_cli::markdown
