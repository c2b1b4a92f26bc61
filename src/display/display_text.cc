#include "display/display_text.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends the character the way it was written, or U+FFFD for a bad unit.
void append_char(std::string& out, std::string_view text, size_t offset, const Utf8Char& c) {
  if (c.valid) {
    out.append(text.substr(offset, c.length));
  } else {
    append_utf8(out, kReplacementChar);
  }
}

// Length of the colour sequence at `pos` (ESC "[" parameters "m"), or 0.
size_t colour_sequence_at(std::string_view text, size_t pos) {
  if (pos + 2 >= text.size() || text[pos] != '\x1b' || text[pos + 1] != '[') return 0;
  for (size_t i = pos + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') return i + 1 - pos;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
  }
  return 0;
}

}  // namespace

size_t char_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (is_control(c)) return 0;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w > 0 ? static_cast<size_t>(w) : 0;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  for (const Utf8Char& c : Utf8Chars(text)) width += char_width(c.code_point);
  return width;
}

std::string pad_visible(std::string_view text, size_t width, bool right_aligned) {
  const size_t have = display_width(text);
  const size_t fill = have < width ? width - have : 0;
  std::string out;
  out.reserve(text.size() + fill);
  if (right_aligned) out.append(fill, ' ');
  out.append(text);
  if (!right_aligned) out.append(fill, ' ');
  return out;
}

std::string truncate_text(std::string_view text, size_t max_width) {
  if (display_width(text) <= max_width) return std::string(text);
  if (max_width == 0) return {};
  std::string out;
  size_t used = 0;
  for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    const size_t w = char_width(it->code_point);
    if (used + w > max_width - 1) break;
    used += w;
    append_char(out, text, it.offset(), *it);
  }
  out.append(kEllipsis);
  return out;
}

std::string sanitize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    const char32_t c = it->code_point;
    // Controls go first: U+0085 is white space too, but is removed like
    // every control character except these three.
    const bool space = c == '\t' || c == '\n' || c == '\r' || (!is_control(c) && common::is_white_space(c));
    if (space) {
      pending_space = !out.empty();
      continue;
    }
    if (is_control(c)) continue;
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_char(out, text, it.offset(), *it);
  }
  return out;
}

std::string visible_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    const char32_t c = it->code_point;
    const bool crlf = c == '\r' && it.offset() + 1 < text.size() && text[it.offset() + 1] == '\n';
    if (c == '\n' || c == '\t' || crlf || !is_control(c)) {
      append_char(out, text, it.offset(), *it);
    } else if (c < 0x20) {
      append_utf8(out, 0x2400 + c);
    } else if (c == 0x7F) {
      append_utf8(out, 0x2421);
    } else {
      out.append(fmt::format("\\x{:02x}", static_cast<unsigned>(c)));
    }
  }
  return out;
}

std::string visible_controls_keeping_colours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t plain_start = 0;
  size_t pos = 0;
  while ((pos = text.find('\x1b', pos)) != std::string_view::npos) {
    const size_t length = colour_sequence_at(text, pos);
    if (length == 0) {
      ++pos;
      continue;
    }
    out += visible_controls(text.substr(plain_start, pos - plain_start));
    out.append(text.substr(pos, length));
    pos += length;
    plain_start = pos;
  }
  out += visible_controls(text.substr(plain_start));
  return out;
}

}  // namespace ombrel_cli
