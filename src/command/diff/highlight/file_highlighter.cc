/*
 * Turns a language's highlight events into coloured text segments. walk flattens start, end and
 * source events into ranges that each carry one current highlight index. The constructor splits
 * those ranges at line feeds into one segment list per line of a whole file side, while
 * highlight_code keeps a snippet's ranges whole, or splits the snippet into plain lines when no
 * language applies. Spans get their foreground from highlight_color, which looks up a theme colour
 * for a highlight index.
 */
#include "command/diff/highlight/file_highlighter.h"

#include "command/diff/highlight/highlight_events.h"
#include "command/diff/theme.h"

namespace ombrel_cli::highlight {
namespace {

term::Span span_of(const Segment& s, std::optional<term::Color> background) {
  term::Style style;
  style.fg = s.highlight ? highlight_color(*s.highlight) : theme::get().syntax_default;
  // Without a background the span uses the terminal's default colour.
  style.bg = background.value_or(term::Color::default_color());
  return term::Span{s.text, style};
}

// Walks the events keeping one current highlight (not a stack): a start
// sets it, an end clears it even inside an enclosing capture.
template <typename OnRange>
void walk(const std::vector<HighlightEvent>& events, OnRange on_range) {
  // -1 stands for no highlight.
  int current = -1;  // none
  for (const HighlightEvent& e : events) {
    switch (e.kind) {
      case HighlightEvent::Kind::Start: current = e.highlight; break;
      // Nested captures lose the outer one: Start 1, Start 2, End, then a source range gets no
      // highlight, not 1.
      case HighlightEvent::Kind::End: current = -1; break;
      case HighlightEvent::Kind::Source:
        on_range(e.start, e.end, current < 0 ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(current)));
        break;
    }
  }
}

}  // namespace

FileHighlighter::FileHighlighter(std::string_view source, std::string_view path) {
  const LanguageConfig* config = config_for_path(path);
  // With no language for the path, or events that cannot be made, lines_ stays empty and every
  // line lookup gives null.
  if (config == nullptr) return;
  const auto events = highlight_events(*config, source);
  if (!events) return;
  std::vector<std::vector<Segment>> lines;
  // Line of a byte: ranges arrive in order, so the line of a range's start
  // is where the walk stands.
  size_t line = 0;  // index into lines
  const auto line_at = [&](size_t index) -> std::vector<Segment>& {
    // Grows on demand, so every line reached gets an entry even when its first range starts there.
    if (lines.size() <= index) lines.resize(index + 1);
    return lines[index];
  };
  walk(*events, [&](uint32_t start, uint32_t end, std::optional<uint8_t> current) {
    size_t piece = start;
    for (size_t i = start; i < end; ++i) {
      if (source[i] != '\n') continue;
      // A range "ab\ncd" with highlight 3 gives line n "ab" and "\n", both with highlight 3, and
      // starts line n+1 with "cd".
      if (i > piece) line_at(line).push_back(Segment{std::string(source.substr(piece, i - piece)), current});
      line_at(line).push_back(Segment{"\n", current});
      ++line;
      piece = i + 1;
    }
    // Text after the last line feed stays on the current line, and the next range continues it.
    if (end > piece) line_at(line).push_back(Segment{std::string(source.substr(piece, end - piece)), current});
  });
  lines_ = std::move(lines);
}

const std::vector<Segment>* FileHighlighter::line_segments(size_t line) const {
  // Line numbers are 1-based, so 0 and anything past the last line give null.
  if (line == 0 || line > lines_.size()) return nullptr;
  return &lines_[line - 1];
}

std::vector<term::Span> FileHighlighter::get_line_spans(size_t line, std::optional<term::Color> background) const {
  std::vector<term::Span> out;
  const std::vector<Segment>* segments = line_segments(line);
  if (segments == nullptr) return out;
  for (const Segment& s : *segments) {
    // The line feed segments only mark line ends and are not drawn.
    if (s.text == "\n") continue;
    out.push_back(span_of(s, background));
  }
  return out;
}

std::vector<Segment> highlight_code(std::string_view text, std::string_view path) {
  std::vector<Segment> out;
  if (const LanguageConfig* config = config_for_path(path)) {
    if (const auto events = highlight_events(*config, text)) {
      walk(*events, [&](uint32_t start, uint32_t end, std::optional<uint8_t> current) {
        // One segment per range, line feeds included, unlike the constructor.
        out.push_back(Segment{std::string(text.substr(start, end - start)), current});
      });
      return out;
    }
  }
  // Uncoloured lines.
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Drops a carriage return so CRLF text shows no stray character.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(Segment{std::string(line), std::nullopt});
    // A text ending in a line feed gives no empty segment after it: "a\nb\n" gives "a" and "b".
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<term::Span> highlight_line_spans(std::string_view text, std::string_view path,
                                             std::optional<term::Color> background) {
  std::vector<term::Span> out;
  for (const Segment& s : highlight_code(text, path)) out.push_back(span_of(s, background));
  return out;
}

term::Color highlight_color(size_t highlight) {
  // The slot of each highlight name, in kHighlightNames order.
  static constexpr term::Color Theme::*kSlots[kHighlightNames.size()] = {
      &Theme::syntax_attribute,   // attribute
      &Theme::syntax_comment,     // comment
      &Theme::syntax_number,      // constant
      &Theme::syntax_number,      // constant.builtin
      &Theme::syntax_type,        // constructor
      &Theme::syntax_function,    // function
      &Theme::syntax_function,    // function.builtin
      &Theme::syntax_function,    // function.method
      &Theme::syntax_macro,       // function.macro
      &Theme::syntax_keyword,     // keyword
      &Theme::syntax_label,       // label
      &Theme::syntax_module,      // module
      &Theme::syntax_number,      // number
      &Theme::syntax_operator,    // operator
      &Theme::syntax_property,    // property
      &Theme::syntax_punctuation,  // punctuation
      &Theme::syntax_punctuation,  // punctuation.bracket
      &Theme::syntax_punctuation,  // punctuation.delimiter
      &Theme::syntax_string,      // string
      &Theme::syntax_string,      // string.special
      &Theme::syntax_tag,         // tag
      &Theme::syntax_type,        // type
      &Theme::syntax_type,        // type.builtin
      &Theme::syntax_default,     // variable
      &Theme::syntax_variable_builtin,  // variable.builtin
      &Theme::syntax_default,     // variable.parameter
      &Theme::syntax_property,    // variable.member
  };
  const Theme& t = theme::get();
  // An index outside the name list falls back to the default colour.
  if (highlight >= kHighlightNames.size()) return t.syntax_default;
  // Reads the member from the current theme on each call, so the slots map to whatever theme is
  // current.
  return t.*kSlots[highlight];
}

}  // namespace ombrel_cli::highlight
