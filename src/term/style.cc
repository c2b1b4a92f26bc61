/*
 * Turns colours into SGR parameter text and merges style changes. append_color chooses the
 * parameters by colour kind from three bases: the normal palette base, the bright palette base and
 * the extended code (38 or 48). append_sgr starts from a reset and adds modifiers, then foreground
 * and background, skipping default colours.
 */
#include "term/style.h"

#include <fmt/format.h>

namespace ombrel_cli::term {
namespace {

void append_color(std::string& out, Color c, int base, int bright_base, int extended) {
  switch (c.kind) {
    case Color::Kind::Default:
      // The default colour is the extended code plus one: 39 for text, 49 for background.
      fmt::format_to(std::back_inserter(out), "{}", extended + 1);
      return;
    case Color::Kind::Ansi:
      // Palette colours 8-15 use the bright base: index 9 as foreground gives 90 + 9 - 8 = 91.
      fmt::format_to(std::back_inserter(out), "{}", c.index < 8 ? base + c.index : bright_base + c.index - 8);
      return;
    case Color::Kind::Indexed:
      fmt::format_to(std::back_inserter(out), "{};5;{}", extended, c.index);
      return;
    case Color::Kind::Rgb:
      fmt::format_to(std::back_inserter(out), "{};2;{};{};{}", extended, c.r, c.g, c.b);
      return;
  }
}

}  // namespace

Style Style::patched(const Style& other) const {
  Style s = *this;
  if (other.fg) s.fg = other.fg;
  if (other.bg) s.bg = other.bg;
  // Where one style adds what the other removes, the later one wins: this removes kBold, `other`
  // adds kBold, so the result adds kBold and no longer removes it.
  s.add = static_cast<uint8_t>((s.add & ~other.remove) | other.add);
  s.remove = static_cast<uint8_t>((s.remove & ~other.add) | other.remove);
  return s;
}

CellStyle Style::apply_to(CellStyle cell) const {
  if (fg) cell.fg = *fg;
  if (bg) cell.bg = *bg;
  // Removed bits are cleared first, then added bits set, so a bit in both ends up on.
  cell.modifiers = static_cast<uint8_t>((cell.modifiers & ~remove) | add);
  return cell;
}

void append_fg_params(std::string& out, Color c) { append_color(out, c, 30, 90, 38); }
void append_bg_params(std::string& out, Color c) { append_color(out, c, 40, 100, 48); }

void append_sgr(std::string& out, const CellStyle& style) {
  // The leading 0 resets every attribute, so nothing of the previous cell's style carries over.
  out += "\x1b[0";
  if (style.modifiers & kBold) out += ";1";
  if (style.modifiers & kDim) out += ";2";
  if (style.modifiers & kItalic) out += ";3";
  if (style.fg.kind != Color::Kind::Default) {
    out += ';';
    append_fg_params(out, style.fg);
  }
  if (style.bg.kind != Color::Kind::Default) {
    out += ';';
    append_bg_params(out, style.bg);
  }
  out += 'm';
}

}  // namespace ombrel_cli::term
