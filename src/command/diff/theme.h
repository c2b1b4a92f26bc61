// The viewer's colours: a mode (dark or light background) and 49 colour
// slots, and the one process-wide Theme every drawing reads.
//
// Slots 0-15 colour code by highlight (see highlight_color), 16-25 diff
// rows, the rest the interface. Slots 35, 36 and 37 (status added,
// modified, deleted) stay adjacent and in that order: drawing indexes them by
// a file's status. Pairs 45/46 and 47/48 are background/foreground of a
// search match and of the current one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "term/style.h"

namespace ombrel_cli {

enum class ThemeMode : uint8_t { Dark = 0, Light = 1 };

// The slots: number, field name, default colour on a dark and on a light
// background. H(0xrrggbb) is a 24-bit colour, A(n) colour n of the
// terminal's 16-colour palette, D the terminal's own colour.
#define OMB_THEME_SLOTS(X) \
  X(0, syntax_comment, H(0x6a737d), H(0x6a737d)) /* comments */ \
  X(1, syntax_keyword, H(0xff7b72), H(0xcf222e)) /* keywords */ \
  X(2, syntax_string, H(0xa5d6ff), H(0x0a3069)) /* strings */ \
  X(3, syntax_number, H(0x79c0ff), H(0x0550ae)) /* numbers and constants */ \
  X(4, syntax_function, H(0xd2a8ff), H(0x8250df)) /* functions and methods */ \
  X(5, syntax_macro, H(0x56b6c2), H(0x116329)) /* macros */ \
  X(6, syntax_type, H(0xffcb6b), H(0x953800)) /* types and constructors */ \
  X(7, syntax_variable_builtin, H(0xff7b72), H(0xcf222e)) /* built-in variables */ \
  X(8, syntax_property, H(0x79c0ff), H(0x0550ae)) /* properties and members */ \
  X(9, syntax_module, H(0xe6c07b), H(0x953800)) /* modules */ \
  X(10, syntax_operator, H(0xff7b72), H(0xcf222e)) /* operators */ \
  X(11, syntax_tag, H(0x7ee787), H(0x116329)) /* markup tags */ \
  X(12, syntax_attribute, H(0x79c0ff), H(0x0550ae)) /* attributes */ \
  X(13, syntax_label, H(0xffa07a), H(0xbf5700)) /* labels */ \
  X(14, syntax_punctuation, H(0xc8c8c8), H(0x57606a)) /* punctuation */ \
  X(15, syntax_default, H(0xe6e6e6), H(0x24292f)) /* code text without a mapped capture */ \
  X(16, added_bg, H(0x233228), H(0xe6ffed)) /* background of an added line's text */ \
  X(17, added_gutter_bg, H(0x285032), H(0xb4f0c8)) /* background of an added line's number */ \
  X(18, added_gutter_fg, H(0x8cc8a0), H(0x24643c)) /* an added line's number */ \
  X(19, removed_bg, H(0x322323), H(0xfff5f3)) /* background of a removed line's text */ \
  X(20, removed_gutter_bg, H(0x502828), H(0xffd2cd)) /* background of a removed line's number */ \
  X(21, removed_gutter_fg, H(0xc88c8c), H(0x8c3c3c)) /* a removed line's number */ \
  X(22, context_lines_bg, H(0x282832), H(0xf6f8fa)) /* background of the enclosing-scope lines box */ \
  X(23, filler_fg, H(0x373c46), H(0xc8cdd4)) /* hatch filler on the empty side of a row */ \
  X(24, added_word_bg, H(0x285537), H(0xabf2bc)) /* emphasised changed words, new side */ \
  X(25, removed_word_bg, H(0x643232), H(0xffb8ae)) /* emphasised changed words, old side */ \
  X(26, border_focused, A(6), H(0x0969da)) /* border of the focused panel */ \
  X(27, border_unfocused, A(8), H(0xd0d7de)) /* border of an unfocused panel */ \
  X(28, text_primary, H(0xe6e6e6), H(0x24292f)) /* primary interface text */ \
  X(29, text_secondary, H(0xc8c8c8), H(0x57606a)) /* secondary interface text */ \
  X(30, text_muted, H(0x8c8ca0), H(0x8c959f)) /* hints and descriptions */ \
  X(31, line_number, A(8), H(0x8c959f)) /* numbers of unchanged lines and of scope lines */ \
  X(32, background, D, D) /* base background */ \
  X(33, bar_bg, H(0x323246), H(0xddf4ff)) /* background of header, hint and footer bars */ \
  X(34, bar_accent, H(0xb4b4dc), H(0x0969da)) /* accent text on bars */ \
  X(35, status_added, A(2), H(0x1a7f37)) /* file status added */ \
  X(36, status_modified, A(3), H(0x9a6700)) /* file status modified */ \
  X(37, status_deleted, A(1), H(0xcf222e)) /* file status deleted */ \
  X(38, count_added, H(0x50c878), H(0x1a7f37)) /* count of added lines */ \
  X(39, count_removed, H(0xf05050), H(0xcf222e)) /* count of removed lines */ \
  X(40, selected_bg, A(6), H(0x0969da)) /* background of the selected list row */ \
  X(41, selected_fg, A(0), A(15)) /* text of the selected list row */ \
  X(42, annotation, A(3), H(0x9a6700)) /* annotation boxes and markers */ \
  X(43, viewed, A(2), H(0x1a7f37)) /* viewed marks */ \
  X(44, footer_notice, A(3), H(0x9a6700)) /* a notice in the footer */ \
  X(45, search_match_bg, H(0x645014), H(0xffeb96)) /* background of a search match */ \
  X(46, search_match_fg, H(0xffdc78), A(0)) /* text of a search match */ \
  X(47, search_current_bg, H(0xffa500), H(0xff8c00)) /* background of the current search match */ \
  X(48, search_current_fg, A(0), A(0)) /* text of the current search match */

struct Theme {
  ThemeMode mode = ThemeMode::Dark;
#define OMB_THEME_FIELD(n, name, dark, light) term::Color name;
  OMB_THEME_SLOTS(OMB_THEME_FIELD)
#undef OMB_THEME_FIELD

  static constexpr size_t kSlotCount = 49;

  // The default colours of `mode` (the table above).
  static Theme defaults(ThemeMode mode);
  // A theme from its mode and its 49 colours in slot order.
  static Theme from_slots(ThemeMode mode, const std::array<term::Color, kSlotCount>& slots);

  // The colour of slot `n` (0 to 48).
  const term::Color& slot(size_t n) const;
  term::Color& slot(size_t n);
  // The field name of slot `n` ("syntax_comment" for 0).
  static std::string_view slot_name(size_t n);

  friend bool operator==(const Theme&, const Theme&) = default;
};

// Asks the terminal how bright its background is: Light above a luma of
// 0.85, Dark otherwise and on every failure. Nothing is printed.
//   1. TERM unset or "dumb": no question, go to 4.
//   2. On "/dev/tty" (never standard output), in raw mode for the exchange
//      unless it already is, and only from the terminal's foreground: ESC
//      "]11;?" BEL and ESC "[5n" (inside ESC "P" ... ESC "\" when TERM
//      begins with "screen"); the answer is complete at the status reply
//      (ESC "[" ... "n"), each wait for more lasts at most 100 ms, and it
//      may hold at most 100 bytes.
//   3. A usable answer holds "]11;rgb:RRRR/GGGG/BBBB"; each component is its
//      first two hex digits.
//   4. Without one: COLORFGBG "fg;bg" or "fg;x;bg", bg a number 0-255 of
//      the xterm 256-colour palette.
//   luma = (0.2627 R + 0.6780 G + 0.0593 B) / 256.
ThemeMode detect_theme_mode();

// The pieces of detection, as pure functions:
// The question for a TERM value.
std::string_view background_question(std::string_view term);
// True once `answer` holds the status reply that ends it.
bool background_answer_complete(std::string_view answer);
// The luma of the colour in an answer; none when it holds no usable one.
std::optional<double> luma_of_background_answer(std::string_view answer);
// The luma of COLORFGBG's background; none when absent or malformed.
std::optional<double> luma_of_colorfgbg(std::optional<std::string_view> value);
// Light exactly when luma > 0.85.
ThemeMode mode_for_luma(std::optional<double> luma);

// Short names for the colours of the built-in tables (the defaults here,
// the palettes in palettes.cc): H(0xRRGGBB) and A(n) of the 256-colour
// palette.
namespace color_table {
constexpr term::Color H(uint32_t rgb) { return term::Color::hex(rgb); }
constexpr term::Color A(uint8_t n) { return term::Color::ansi(n); }
}  // namespace color_table

namespace theme {

// The process-wide Theme. Empty until set once, either by offer() or by
// the first get(), which then builds Theme::defaults(detect_theme_mode());
// never replaced afterwards. Safe for concurrent first use; reads after
// that take no lock.
const Theme& get();
// Installs `theme` when none is set yet (true); otherwise drops it.
bool offer(const Theme& theme);
bool is_set();

}  // namespace theme
}  // namespace ombrel_cli
