// Syntax colours of code: a whole file side highlighted once and handed out
// line by line, and single snippets highlighted on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "term/widgets.h"

namespace ombrel_cli::highlight {

// A piece of source text and its highlight index (none: no capture).
struct Segment {
  std::string text;
  std::optional<uint8_t> highlight;

  friend bool operator==(const Segment&, const Segment&) = default;
};

// One side (old or new text) of one file, parsed and highlighted once as a
// whole so that constructs over several lines are coloured right. Every
// line of the source has its segments in text order; a line that ends with
// a line feed ends with a segment of exactly "\n" (a carriage return before
// it stays at the end of the segment before). Immutable once built.
class FileHighlighter {
 public:
  // Nothing highlighted.
  FileHighlighter() = default;
  // Highlights `source` as the language of the extension of `path`. Never
  // fails: an unknown extension, or highlighting that cannot start, gives
  // an empty highlighter.
  FileHighlighter(std::string_view source, std::string_view path);

  bool empty() const { return lines_.empty(); }
  // The segments of a 1-based line; none when the line has no entry.
  const std::vector<Segment>* line_segments(size_t line) const;
  // The styled spans of a 1-based line: every segment but "\n", with the
  // THEME colour of its highlight (syntax_default without one) and
  // `background` (the terminal's default colour when none); empty when the
  // line has no entry or only a "\n" segment.
  std::vector<term::Span> get_line_spans(size_t line, std::optional<term::Color> background = {}) const;

 private:
  std::vector<std::vector<Segment>> lines_;  // line n at index n - 1
};

// The segments of a snippet highlighted alone: one per source range, with
// no splitting at line feeds. Without a configuration for the path, or when
// highlighting cannot start: one segment per line without highlight, lines
// split at "\n" with a trailing "\r" removed (none for an empty text).
std::vector<Segment> highlight_code(std::string_view text, std::string_view path);

// highlight_code's segments as spans, styled as in get_line_spans, none
// left out. Parses the text anew on every call.
std::vector<term::Span> highlight_line_spans(std::string_view text, std::string_view path,
                                             std::optional<term::Color> background = {});

// The THEME colour of a highlight index: the slot its name maps to
// ("comment" syntax_comment, "keyword" syntax_keyword, "string" and
// "string.special" syntax_string, ...); any other index syntax_default.
term::Color highlight_color(size_t highlight);

}  // namespace ombrel_cli::highlight
