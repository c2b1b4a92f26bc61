/*
 * Builds the styled spans of one diff cell. Syntax spans come from the file highlighter or from
 * per-line highlighting; tabs are expanded and trailing white space is trimmed. Search matches and
 * word emphasis are then laid over them, using byte offsets into the concatenated span text.
 * Selection tinting works in code-point columns. push_wrapped_diff_line finally joins gutter and
 * content into screen lines padded to the panel width, wrapping at white space when asked.
 */
#include "viewer/render/row_style.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/utf8_count.h"
#include "command/diff/theme.h"
#include "common/white_space.h"

namespace ombrel_cli::render {
namespace {

using term::Color;
using term::Span;
using term::Style;

// `pos` moved forward to a character boundary of `text`.
std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
  // Offsets at or past the end clamp to the text size. Otherwise continuation bytes are skipped,
  // so a match edge inside a multibyte character moves to the next character.
  if (pos >= text.size()) return text.size();
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

Style match_style(bool current) {
  const Theme& t = theme::get();
  Style s;
  s.fg = current ? t.search_current_fg : t.search_match_fg;
  s.bg = current ? t.search_current_bg : t.search_match_bg;
  s.add = term::kBold;
  return s;
}

void push_piece(std::vector<Span>& out, std::string_view text, const Style& style) {
  // Empty pieces are dropped, so splitting never leaves zero-length spans.
  if (!text.empty()) out.push_back(Span{std::string(text), style});
}

}  // namespace

// The column is counted in code points across all spans, so a tab's width depends on the text in
// earlier spans. With tab_width 4 at column 6, a tab becomes 4 - 6 % 4 = 2 spaces. A tab width of
// 0 removes tabs.
std::vector<Span> expand_tabs_in_spans(std::vector<Span> spans, unsigned tab_width) {
  std::size_t column = 0;
  for (Span& span : spans) {
    if (span.text.find('\t') == std::string::npos) {
      // Spans without tabs are kept as they are but still move the column on.
      column += count_code_points(span.text);
      continue;
    }
    std::string out;
    out.reserve(span.text.size() + tab_width * 2);
    for (std::size_t pos = 0; pos < span.text.size();) {
      const Utf8Char c = decode_utf8_at(span.text, pos);
      if (c.code_point == '\t') {
        if (tab_width > 0) {
          const std::size_t n = tab_width - column % tab_width;
          out.append(n, ' ');
          column += n;
        }
      } else {
        out.append(span.text, pos, c.length);
        ++column;
      }
      pos += c.length;
    }
    span.text = std::move(out);
  }
  return spans;
}

std::vector<Span> cell_spans(std::string_view text, std::string_view path, std::optional<Color> row_bg,
                             const highlight::FileHighlighter* highlighter, std::size_t line_number,
                             unsigned tab_width) {
  std::vector<Span> spans;
  // The highlighter's spans for this line take precedence. An empty result falls back to
  // highlighting the text alone, using the path.
  if (highlighter != nullptr) spans = highlighter->get_line_spans(line_number, row_bg);
  if (spans.empty()) spans = highlight::highlight_line_spans(text, path, row_bg);
  spans = expand_tabs_in_spans(std::move(spans), tab_width);
  // The display text has no trailing white space (nor a carriage return).
  while (!spans.empty()) {
    std::string& last = spans.back().text;
    last.resize(common::trim_end(last).size());
    // A span that is all white space is removed, and the span before it is trimmed in turn.
    if (!last.empty()) break;
    spans.pop_back();
  }
  return spans;
}

// span_start and span_end place each span in the concatenated text, and p is how far into the span
// output has reached. For a span "hello" at bytes 10 to 15 and a match from 12 to 20, the result
// is "he" in the span's style and "llo" in the match style. The next span then starts its match at
// 0.
std::vector<Span> search_highlight_spans(std::vector<Span> spans, const LineMatches& matches) {
  if (matches.empty()) return spans;
  std::vector<Span> out;
  std::size_t span_start = 0;
  for (const Span& span : spans) {
    const std::string_view text = span.text;
    const std::size_t span_end = span_start + text.size();
    std::size_t p = 0;
    for (const auto& m : matches) {
      if (!(m.start < span_end && m.end > span_start)) continue;
      const std::size_t s = boundary_at_or_after(text, m.start > span_start ? m.start - span_start : 0);
      const std::size_t e = boundary_at_or_after(text, std::min(m.end - span_start, text.size()));
      if (s > p) push_piece(out, text.substr(p, s - p), span.style);
      // Starting at max(s, p) keeps bytes already covered by an earlier overlapping match from
      // being emitted twice.
      const std::size_t from = std::max(s, p);
      if (from < e) push_piece(out, text.substr(from, e - from), match_style(m.current));
      p = std::max(p, e);
    }
    if (p < text.size()) push_piece(out, text.substr(p), span.style);
    span_start = span_end;
  }
  return out;
}

// Keeps a syntax color readable on the emphasis background. ANSI 7 and 8, and RGB colors that are
// dark or dim and grey, fall back to the default syntax color. Luma uses weights 299/587/114,
// scaled by 1000. For example, rgb(160,160,160) has luma 160000 and no saturation, so it falls
// back; rgb(255,200,0) has luma 193645 and is kept.
Color emphasis_text_color(std::optional<Color> fg) {
  const Color def = theme::get().syntax_default;
  const Color f = fg.value_or(def);
  if (f == Color::ansi(7) || f == Color::ansi(8)) return def;
  if (f.kind != Color::Kind::Rgb) return f;
  const long luma = 299L * f.r + 587L * f.g + 114L * f.b;
  if (luma < 140000) return def;
  const int hi = std::max({f.r, f.g, f.b});
  const int lo = std::min({f.r, f.g, f.b});
  // The hi == 0 case avoids dividing by zero for black.
  const bool low_saturation = hi == 0 || (hi - lo) * 100 / hi < 30;
  if (luma < 180000 && low_saturation) return def;
  return f;
}

std::vector<Span> word_emphasis_spans(std::vector<Span> spans, std::optional<Color> row_bg, Color emphasis_bg,
                                      const std::vector<ByteRange>& emphasis, const LineMatches& matches) {
  // Only when there is nothing to mark are the spans returned untouched. Otherwise every style is
  // rebuilt, with explicit colors.
  if (emphasis.empty() && matches.empty()) return spans;
  const Color def = theme::get().syntax_default;
  // 0 plain, 1 emphasis, 2 match, 3 current match.
  auto class_at = [&](std::size_t b) {
    for (const auto& m : matches) {
      if (m.start <= b && b < m.end) return m.current ? 3 : 2;
    }
    for (const ByteRange& r : emphasis) {
      if (r.start <= b && b < r.end) return 1;
    }
    return 0;
  };
  std::vector<Span> out;
  std::size_t span_start = 0;
  for (const Span& span : spans) {
    const std::string_view text = span.text;
    std::size_t run_start = 0;
    // -1 forces a new run at a span's first character. Because it is reset for each span, runs
    // never cross span boundaries.
    int run_class = -1;
    auto flush = [&](std::size_t end) {
      if (run_class < 0 || end <= run_start) return;
      Style s;
      if (run_class >= 2) {
        s = match_style(run_class == 3);
      } else if (run_class == 1) {
        s.fg = emphasis_text_color(span.style.fg);
        s.bg = emphasis_bg;
      } else {
        s.fg = span.style.fg.value_or(def);
        // Plain runs get a complete style: the span's own background, else the row background,
        // else the terminal default.
        s.bg = span.style.bg ? span.style.bg : row_bg ? row_bg : std::optional(Color::default_color());
      }
      out.push_back(Span{std::string(text.substr(run_start, end - run_start)), s});
    };
    for (std::size_t pos = 0; pos < text.size();) {
      // Each character is classed by its first byte only.
      const int c = class_at(span_start + pos);
      if (c != run_class) {
        flush(pos);
        run_start = pos;
        run_class = c;
      }
      pos += decode_utf8_at(text, pos).length;
    }
    flush(text.size());
    span_start += text.size();
  }
  return out;
}

std::vector<Span> apply_search_highlight(std::string_view text, std::string_view path, std::optional<Color> row_bg,
                                         const LineMatches& matches, const highlight::FileHighlighter* highlighter,
                                         std::size_t line_number, unsigned tab_width) {
  return search_highlight_spans(cell_spans(text, path, row_bg, highlighter, line_number, tab_width), matches);
}

std::vector<Span> apply_word_emphasis_highlight(std::string_view text, std::string_view path,
                                                std::optional<Color> row_bg, Color emphasis_bg,
                                                const std::vector<ByteRange>& emphasis, const LineMatches& matches,
                                                const highlight::FileHighlighter* highlighter,
                                                std::size_t line_number, unsigned tab_width) {
  return word_emphasis_spans(cell_spans(text, path, row_bg, highlighter, line_number, tab_width), row_bg,
                             emphasis_bg, emphasis, matches);
}

// Without an RGB base the tint is a fixed blue. Otherwise each channel keeps 60% and gains an
// offset: base (20,20,20) becomes (44,60,84).
Color selection_tint(std::optional<Color> base) {
  if (!base || base->kind != Color::Kind::Rgb) return Color::rgb(80, 120, 180);
  auto t = [](uint8_t c, float k) {
    const float v = std::clamp(static_cast<float>(c) * 0.6f + k, 0.0f, 255.0f);
    return static_cast<uint8_t>(v);
  };
  return Color::rgb(t(base->r, 32), t(base->g, 48), t(base->b, 72));
}

std::vector<Span> apply_selection_to_spans(std::vector<Span> spans, CellSelection selection, Color row_bg) {
  if (!selection) return spans;
  auto tinted = [&](Style s) {
    s.bg = selection_tint(s.bg.value_or(row_bg));
    return s;
  };
  // The whole-cell value is checked before the pair is unpacked as a column range.
  if (*selection == kWholeCell) {
    for (Span& span : spans) span.style = tinted(span.style);
    return spans;
  }
  // start and end are a half-open range of code-point columns across all spans. A span "abcdef" at
  // columns 4 to 10 with selection 6 to 8 splits into "ab", a tinted "cd" and "ef".
  const auto [start, end] = *selection;
  std::vector<Span> out;
  std::size_t c = 0;
  for (Span& span : spans) {
    const std::size_t n = count_code_points(span.text);
    if (!(start < c + n && c < end)) {
      c += n;
      out.push_back(std::move(span));
      continue;
    }
    const std::size_t a = start > c ? start - c : 0;
    const std::size_t b = std::min(n, end - c);
    const std::size_t byte_a = byte_of_column(span.text, a);
    const std::size_t byte_b = byte_of_column(span.text, b);
    push_piece(out, std::string_view(span.text).substr(0, byte_a), span.style);
    push_piece(out, std::string_view(span.text).substr(byte_a, byte_b - byte_a), tinted(span.style));
    push_piece(out, std::string_view(span.text).substr(byte_b), span.style);
    c += n;
  }
  return out;
}

// One entry per code point, each carrying its span's style.
std::vector<std::pair<char32_t, Style>> styled_chars(const std::vector<Span>& spans) {
  std::vector<std::pair<char32_t, Style>> out;
  for (const Span& span : spans) {
    for (std::size_t pos = 0; pos < span.text.size();) {
      const Utf8Char c = decode_utf8_at(span.text, pos);
      out.emplace_back(c.code_point, span.style);
      pos += c.length;
    }
  }
  return out;
}

std::vector<Span> pad_line_bg(std::vector<Span> spans, std::size_t width, Color bg) {
  std::size_t sum = 0;
  for (const Span& s : spans) sum += count_code_points(s.text);
  // Width is counted in code points. Lines already that wide or wider are left as they are.
  if (sum < width) spans.push_back(Span{std::string(width - sum, ' '), Style{.bg = bg}});
  return spans;
}

namespace {

// Consecutive characters of equal style as spans.
void append_grouped(std::vector<Span>& out, std::span<const std::pair<char32_t, Style>> chars) {
  for (const auto& [ch, style] : chars) {
    // A new span starts whenever the style changes, so content in the same style as the last
    // gutter span merges into it.
    if (out.empty() || !(out.back().style == style)) out.push_back(Span{{}, style});
    append_utf8(out.back().text, ch);
  }
}

}  // namespace

void push_wrapped_diff_line(std::vector<term::Line>& lines, const std::vector<Span>& gutter, std::vector<Span> content,
                            std::size_t width, Color row_bg, bool wrap) {
  if (!wrap) {
    std::vector<Span> spans = gutter;
    for (Span& s : content) spans.push_back(std::move(s));
    lines.emplace_back(pad_line_bg(std::move(spans), width, row_bg));
    return;
  }
  std::size_t gutter_width = 0;
  for (const Span& s : gutter) gutter_width += count_code_points(s.text);
  const std::size_t room = width > gutter_width ? width - gutter_width : 0;
  // The first row keeps one column spare after the gutter, and every row gets at least one column.
  // For example, width 40 with an 8-column gutter gives 31.
  const std::size_t first_width = std::max<std::size_t>(1, room > 0 ? room - 1 : 0);
  const auto chars = styled_chars(content);
  if (chars.empty()) {
    lines.emplace_back(pad_line_bg(gutter, width, row_bg));
    return;
  }
  std::vector<Span> blank_gutter;
  // Continuation rows get a gutter of spaces in the same styles and widths, so content stays
  // aligned under the first row.
  for (const Span& s : gutter) {
    const std::size_t n = count_code_points(s.text);
    if (n > 0) blank_gutter.push_back(Span{std::string(n, ' '), s.style});
  }
  std::size_t leading = 0;
  while (leading < chars.size() && chars[leading].first == U' ') ++leading;
  // Continuation rows are indented by the content's leading spaces, capped so at least one column
  // remains. For example, 4 leading spaces with a first width of 31 give a rest width of 27.
  const std::size_t indent = std::min(first_width - 1, leading);
  const std::size_t rest_width = std::max<std::size_t>(1, first_width - indent);

  std::size_t s = 0;
  bool first = true;
  while (true) {
    const std::size_t w = first ? first_width : rest_width;
    const std::size_t remaining = chars.size() - s;
    std::size_t piece_end;
    std::size_t next;
    if (remaining <= w) {
      piece_end = chars.size();
      next = chars.size();
    } else {
      std::optional<std::size_t> space;
      // k runs up to w inclusive, so white space just after a full piece still counts. The last
      // white space found sets the break; the piece ends before it, and the whole white-space run
      // is skipped. With no white space the text is cut at w characters.
      for (std::size_t k = 0; k <= w && s + k < chars.size(); ++k) {
        if (common::is_white_space(chars[s + k].first)) space = k;
      }
      if (space) {
        piece_end = s + *space;
        next = piece_end;
        while (next < chars.size() && common::is_white_space(chars[next].first)) ++next;
      } else {
        piece_end = s + w;
        next = piece_end;
      }
    }
    std::vector<Span> spans = first ? gutter : blank_gutter;
    // The indent is drawn in the row background.
    if (!first && indent > 0) spans.push_back(Span{std::string(indent, ' '), Style{.bg = row_bg}});
    append_grouped(spans, std::span(chars).subspan(s, piece_end - s));
    lines.emplace_back(pad_line_bg(std::move(spans), width, row_bg));
    first = false;
    if (next >= chars.size()) break;
    s = next;
  }
}

// Emphasized segments become byte ranges in the concatenated segment text. For example, plain
// "foo" followed by emphasized "bar" gives {3, 6}.
std::vector<ByteRange> emphasis_ranges(const std::vector<InlineSegment>& segments) {
  std::vector<ByteRange> out;
  std::size_t offset = 0;
  for (const InlineSegment& seg : segments) {
    if (seg.emphasized) out.push_back({offset, offset + seg.text.size()});
    offset += seg.text.size();
  }
  return out;
}

}  // namespace ombrel_cli::render
