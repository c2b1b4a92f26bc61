/*
 * Collects styled spans into a pending line and moves finished lines into lines_, from which
 * render_in_parts takes them. It writes the quote prefix when a line begins, closes table rows and
 * keeps blank separator rows single. It also restores saved styles for the walker.
 */
#include "markdown/text_builder.h"

#include <algorithm>

namespace ombrel_cli::markdown {

namespace {

constexpr std::string_view kQuotePrefix = "\u2502 ";
constexpr std::string_view kRowEnd = " \u2502";

}  // namespace

bool is_blank_line(const Line& line) {
  return std::all_of(line.begin(), line.end(), [](const Span& s) { return s.text.empty(); });
}

void MarkdownTextBuilder::push_span(std::string_view text, const Style& style) {
  // Empty text is ignored, so an empty literal never starts a line or writes a quote prefix.
  if (text.empty()) return;
  if (pending_.empty() && quote_depth_ > 0) {
    std::string prefix;
    // One prefix per quote level: at depth 2 the line starts with two prefixes, written as a
    // single muted span.
    for (size_t i = 0; i < quote_depth_; ++i) prefix.append(kQuotePrefix);
    pending_.push_back(Span{std::move(prefix), Style{colors_.muted, 0}});
  }
  pending_.push_back(Span{std::string(text), style});
}

void MarkdownTextBuilder::push_text(std::string_view text, const Style& style) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // Each line feed in the text ends the line, even an empty one, so "a\n\nb" yields "a", an
    // empty line and "b".
    push_span(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), style);
    if (end == std::string_view::npos) break;
    break_line();
    start = end + 1;
  }
}

void MarkdownTextBuilder::finish_table_row() {
  if (pending_.empty()) return;
  pending_.push_back(Span{std::string(kRowEnd), Style{colors_.muted, 0}});
  end_line();
}

void MarkdownTextBuilder::finish_block() {
  end_line();
  blank_line_if_needed();
}

void MarkdownTextBuilder::end_line() {
  // Unlike break_line, this adds no line when nothing is pending, so repeated calls are harmless.
  if (!pending_.empty()) break_line();
}

void MarkdownTextBuilder::break_line() {
  lines_.push_back(std::move(pending_));
  pending_.clear();
}

void MarkdownTextBuilder::blank_line_if_needed() {
  // No blank row is added at the very start or after another blank, so blocks are separated by
  // exactly one blank row.
  if (!lines_.empty() && !is_blank_line(lines_.back())) lines_.emplace_back();
}

void MarkdownTextBuilder::restore_style() {
  // With no saved style, the current style stays as it is.
  if (saved_.empty()) return;
  style_ = saved_.back();
  saved_.pop_back();
}

std::vector<Line> MarkdownTextBuilder::take_finished_lines(bool all) {
  if (all) end_line();
  std::vector<Line> taken;
  // When not taking all, the last line stays so that blank_line_if_needed can still see it; with
  // lines_ empty nothing is kept.
  const size_t keep = all || lines_.empty() ? 0 : 1;
  taken.reserve(lines_.size() - keep);
  for (size_t i = 0; i + keep < lines_.size(); ++i) taken.push_back(std::move(lines_[i]));
  lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(keep));
  return taken;
}

}  // namespace ombrel_cli::markdown
