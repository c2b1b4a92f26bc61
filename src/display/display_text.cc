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

// Where the run of bytes from `pos` that `keep` passes ends: the texts these
// functions see are mostly plain ASCII, copied a run at a time instead of
// decoded a character at a time.
template <class Keep>
size_t plain_run_end(std::string_view text, size_t pos, Keep keep) {
  while (pos < text.size() && keep(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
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
  size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII but the blank: kept as it is.
    const size_t plain_end = plain_run_end(text, pos, [](unsigned char b) { return b > 0x20 && b < 0x7F; });
    if (plain_end > pos) {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(pos, plain_end - pos));
      pos = plain_end;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      // The blank, tab, line feed and carriage return make one blank; every
      // other ASCII control goes.
      if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') pending_space = !out.empty();
      ++pos;
      continue;
    }
    const Utf8Char c = decode_utf8_at(text, pos);
    const size_t offset = pos;
    pos += c.length;
    // Controls go first: U+0085 is white space too, but is removed like
    // every control character.
    if (is_control(c.code_point)) continue;
    if (common::is_white_space(c.code_point)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_char(out, text, offset, c);
  }
  return out;
}

std::string visible_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII, line feeds and tabs: written as they are.
    const size_t plain_end =
        plain_run_end(text, pos, [](unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t'; });
    if (plain_end > pos) {
      out.append(text.substr(pos, plain_end - pos));
      pos = plain_end;
      continue;
    }
    const Utf8Char c = decode_utf8_at(text, pos);
    const size_t offset = pos;
    pos += c.length;
    const char32_t code = c.code_point;
    const bool crlf = code == '\r' && pos < text.size() && text[pos] == '\n';
    if (crlf || !is_control(code)) {
      append_char(out, text, offset, c);
    } else if (code < 0x20) {
      append_utf8(out, 0x2400 + code);
    } else if (code == 0x7F) {
      append_utf8(out, 0x2421);
    } else {
      out.append(fmt::format("\\x{:02x}", static_cast<unsigned>(code)));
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
