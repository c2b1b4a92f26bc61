/*
 * Builds located errors from byte offsets in the parsed text and draws them as a framed excerpt: a
 * --> line:column header, the source line, a caret line under the error and the message.
 * at_position and at_span turn offsets into 1-based line and character columns with line_col, and
 * store the display form of the affected lines through line_of and display_line. render and
 * debug_string read only those stored fields, so they need no access to the text.
 */
#include "vz_lib/located_error.h"

#include <fmt/format.h>

#include <algorithm>

#include "dsl/utf8_scan.h"
#include "util/text_util.h"

namespace vz_lib::dsl_util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kVisibleCr = "\xE2\x90\x8D";    // U+240D
constexpr std::string_view kVisibleLf = "\xE2\x90\x8A";    // U+240A

struct LineCol {
  size_t line = 1;
  size_t column = 1;
};

// Columns count Unicode scalars, with an invalid byte as one column. A CRLF is one line break only
// when both bytes lie before pos. So in "a\r\nb", pos 3 gives 2:1, but pos 2, the LF, stays at
// 1:3.
LineCol line_col(std::string_view text, size_t pos) {
  LineCol lc;
  size_t i = 0;
  while (i < pos && i < text.size()) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && i + 2 <= pos) {
      ++lc.line, lc.column = 1, i += 2;
    } else if (c == '\n') {
      ++lc.line, lc.column = 1, ++i;
    } else {
      const int len = dsl::decode_scalar(text, i).length;
      ++lc.column;
      i += len > 0 ? len : 1;
    }
  }
  return lc;
}

// The line holding `pos`, its line feed included.
std::string_view line_of(std::string_view text, size_t pos) {
  pos = std::min(pos, text.size());
  // Searching back from pos - 1 means a line feed at pos belongs to the line it ends. In "ab\ncd",
  // pos 2 gives "ab\n".
  const size_t nl_before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  const size_t begin = nl_before == std::string_view::npos ? 0 : nl_before + 1;
  size_t end = text.size();
  // When pos is the text's final byte, the line simply runs to the end.
  if (pos + 1 != text.size()) {
    const size_t nl = text.find('\n', pos);
    if (nl != std::string_view::npos) end = nl + 1;
  }
  return text.substr(begin, end - begin);
}

// The line as shown: invalid bytes become U+FFFD one by one; line ends are
// dropped, or made visible.
std::string display_line(std::string_view line, bool visible_line_ends) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      if (visible_line_ends) out += c == '\r' ? kVisibleCr : kVisibleLf;
      ++i;
      continue;
    }
    const int len = dsl::decode_scalar(line, i).length;
    // decode_scalar reports length 0 for an invalid byte; skipping exactly one byte lets the
    // following bytes be decoded afresh.
    if (len == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(line.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace

LocatedError LocatedError::at_position(std::string_view text, size_t pos, std::string message) {
  LocatedError e;
  e.message = std::move(message);
  e.start = e.end = pos;
  const LineCol lc = line_col(text, pos);
  e.line = e.end_line = lc.line;
  e.column = e.end_column = lc.column;
  // Line ends are made visible only when the error points at a CR or LF itself, so the caret has a
  // character to stand under.
  const bool at_line_end = pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
  e.line_text = display_line(line_of(text, pos), at_line_end);
  return e;
}

LocatedError LocatedError::at_span(std::string_view text, size_t start, size_t end,
                                   std::string message) {
  LocatedError e;
  e.message = std::move(message);
  e.start = start;
  e.end = end;
  e.is_span = true;
  const LineCol s = line_col(text, start);
  const LineCol t = line_col(text, end);
  e.line = s.line, e.column = s.column;
  e.end_line = t.line, e.end_column = t.column;
  e.line_text = display_line(line_of(text, start), false);
  // For a span across lines, the end's line is kept too; render puts it below the first, with an
  // ellipsis row when lines lie between.
  if (t.line != s.line) e.continued_line = display_line(line_of(text, end), false);
  return e;
}

std::string LocatedError::render() const {
  const size_t widest = is_span ? std::max(line, end_line) : line;
  const size_t width = fmt::formatted_size("{}", widest);
  const std::string g(width, ' ');

  size_t cs = column;
  std::optional<size_t> ce;
  if (is_span) {
    size_t e = end_column;
    // A reversed span is swapped and widened by one on each side, e.g. columns 5 and 2 become 1
    // and 6.
    if (cs > e) {
      std::swap(cs, e);
      cs = cs > 0 ? cs - 1 : 0;
      e += 1;
    }
    ce = e;
  }
  std::string underline;
  size_t prefix = cs > 0 ? cs - 1 : 0;
  // Pads one character per scalar up to the start column, copying tabs so the caret lines up under
  // tab-expanded text.
  for (size_t i = 0; i < line_text.size() && prefix > 0; --prefix) {
    const int len = std::max(1, dsl::decode_scalar(line_text, i).length);
    underline += line_text[i] == '\t' ? '\t' : ' ';
    i += len;
  }
  if (ce) {
    underline += '^';
    // A span draws ^ at both ends joined by ce - cs - 2 dashes: columns 3 to 7 give ^--^. A span
    // of width 0 or 1 gets a single ^.
    if (*ce > cs && *ce - cs > 1) {
      underline.append(*ce - cs - 2, '-');
      underline += '^';
    }
  } else {
    underline += "^---";
  }

  // The multi-line form: header, first line, an optional ellipsis row, then the end line with the
  // caret line under it, with line numbers right-aligned in the gutter.
  if (is_span && continued_line) {
    std::string out = fmt::format("{}--> {}:{}\n{} |\n{:>{}} | {}\n", g, line, column, g, line,
                                  width, line_text);
    if (end_line > line + 1) out += fmt::format("{} | ...\n", g);
    out += fmt::format("{:>{}} | {}\n{} | {}\n{} |\n{} = {}", end_line, width, *continued_line, g,
                       underline, g, g, message);
    return out;
  }
  // For errors built by at_position or at_span, the line number here is the widest shown, so it
  // fills the gutter exactly.
  return fmt::format("{}--> {}:{}\n{} |\n{} | {}\n{} | {}\n{} |\n{} = {}", g, line, column, g,
                     line, line_text, g, underline, g, g, message);
}

std::string LocatedError::debug_string() const {
  return fmt::format(
      "LocatedError {{ message: {}, location: {}..{}, line_col: {}:{}..{}:{}, line: {} }}",
      debug_quote(message), start, end, line, column, end_line, end_column,
      debug_quote(line_text));
}

}  // namespace vz_lib::dsl_util
