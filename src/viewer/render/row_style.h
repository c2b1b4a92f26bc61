// One cell of a diff row turned into styled screen lines: syntax spans with
// tabs expanded, search matches and word emphasis laid over them, the
// selection tint, then padding to the panel's width or soft wrapping below
// a gutter. Pure functions of their arguments and the process-wide THEME.
//
// Offsets of matches and emphasis ranges are bytes of the tab-expanded
// cell text; widths and selection columns count characters (Unicode scalar
// values), not terminal columns.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/highlight/file_highlighter.h"
#include "term/widgets.h"
#include "viewer/search.h"

namespace ombrel_cli::render {

// A byte range [start, end) of a cell's text.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

using LineMatches = std::vector<SearchState::LineMatch>;

// A cell's selected characters [first, second); (0, SIZE_MAX) is the whole
// cell.
using CellSelection = std::optional<std::pair<std::size_t, std::size_t>>;
inline constexpr std::pair<std::size_t, std::size_t> kWholeCell{0, static_cast<std::size_t>(-1)};

// Tabs replaced by spaces to the next stop of `tab_width`, one column
// counted across the spans; a width of 0 removes tabs.
std::vector<term::Span> expand_tabs_in_spans(std::vector<term::Span> spans, unsigned tab_width);

// The syntax spans of a cell: the highlighter's spans of `line_number` on
// `row_bg`, else `text` highlighted alone; tabs expanded, trailing white
// space dropped (as in the cell's display text).
std::vector<term::Span> cell_spans(std::string_view text, std::string_view path, std::optional<term::Color> row_bg,
                                   const highlight::FileHighlighter* highlighter, std::size_t line_number,
                                   unsigned tab_width);

// The cell's spans with its search matches drawn in the match colours.
std::vector<term::Span> apply_search_highlight(std::string_view text, std::string_view path,
                                               std::optional<term::Color> row_bg, const LineMatches& matches,
                                               const highlight::FileHighlighter* highlighter,
                                               std::size_t line_number, unsigned tab_width);

// The cell's spans with changed words on `emphasis_bg` and the matches on
// top.
std::vector<term::Span> apply_word_emphasis_highlight(std::string_view text, std::string_view path,
                                                      std::optional<term::Color> row_bg, term::Color emphasis_bg,
                                                      const std::vector<ByteRange>& emphasis,
                                                      const LineMatches& matches,
                                                      const highlight::FileHighlighter* highlighter,
                                                      std::size_t line_number, unsigned tab_width);

// The same passes over spans already made (for tests and for callers that
// hold spans).
std::vector<term::Span> search_highlight_spans(std::vector<term::Span> spans, const LineMatches& matches);
std::vector<term::Span> word_emphasis_spans(std::vector<term::Span> spans, std::optional<term::Color> row_bg,
                                            term::Color emphasis_bg, const std::vector<ByteRange>& emphasis,
                                            const LineMatches& matches);

// The foreground of an emphasised character whose syntax colour is `fg`:
// dark or greyish colours give way to syntax_default.
term::Color emphasis_text_color(std::optional<term::Color> fg);

// The selection tint of a background: RGB channels * 0.6 plus (32, 48,
// 72); any other colour gives RGB(80, 120, 180).
term::Color selection_tint(std::optional<term::Color> base);

// The selected characters' backgrounds tinted.
std::vector<term::Span> apply_selection_to_spans(std::vector<term::Span> spans, CellSelection selection,
                                                 term::Color row_bg);

// Every character of the spans with its span's style.
std::vector<std::pair<char32_t, term::Style>> styled_chars(const std::vector<term::Span>& spans);

// Spans padded with spaces on `bg` to `width` characters; longer content is
// left as it is.
std::vector<term::Span> pad_line_bg(std::vector<term::Span> spans, std::size_t width, term::Color bg);

// Appends the cell as screen lines: the gutter then the content padded to
// `width`, or, with `wrap`, broken at white space into lines of the width
// with a blank gutter and the cell's indentation kept on continuations.
void push_wrapped_diff_line(std::vector<term::Line>& lines, const std::vector<term::Span>& gutter,
                            std::vector<term::Span> content, std::size_t width, term::Color row_bg, bool wrap);

// The emphasised byte ranges of a cell's word segments.
std::vector<ByteRange> emphasis_ranges(const std::vector<InlineSegment>& segments);

}  // namespace ombrel_cli::render
