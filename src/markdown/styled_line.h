// Styled text of the terminal Markdown renderer: styles, spans, lines and
// the five colours of a palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel_cli::markdown {

// Text attributes, written in this order as SGR 1, 3, 4 and 9.
enum Attribute : uint8_t {
  kBold = 1 << 0,
  kItalic = 1 << 1,
  kUnderlined = 1 << 2,
  kCrossedOut = 1 << 3,
};

// An optional 256-colour foreground and a set of attributes; never a
// background.
struct Style {
  std::optional<uint8_t> color;
  uint8_t attributes = 0;

  Style with_color(uint8_t c) const {
    Style s = *this;
    s.color = c;
    return s;
  }
  Style with(Attribute a) const {
    Style s = *this;
    s.attributes |= a;
    return s;
  }

  friend bool operator==(const Style&, const Style&) = default;
};

// Text in one style.
struct Span {
  std::string text;
  Style style;
};

// One logical line before wrapping.
using Line = std::vector<Span>;

// True when no span of the line has any text.
bool is_blank_line(const Line& line);

// The colours, as 256-colour indexes, for a dark or a light background.
struct MarkdownColors {
  uint8_t primary;  // headings 1-2, table header text
  uint8_t accent;   // headings 5-6, list and task markers
  uint8_t code;     // inline code, code blocks
  uint8_t link;     // headings 3-4, links, images, footnote labels
  uint8_t muted;    // quotes, footnote text, HTML, rules, table borders

  static MarkdownColors for_background(bool light) {
    return light ? MarkdownColors{4, 2, 5, 4, 8} : MarkdownColors{14, 10, 11, 12, 8};
  }
};

}  // namespace ombrel_cli::markdown
