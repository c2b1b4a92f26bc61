// Texts as a terminal shows them: column widths, filling, shortening, one-line
// summaries, and control characters made harmless.
//
// Widths follow the Unicode data of utf8proc: printable ASCII is 1 column,
// control characters (U+0000..U+001F, U+007F..U+009F) 0, East Asian wide and
// fullwidth characters and emoji presentation 2, combining and zero-width
// characters 0, everything else 1. Bytes that are not UTF-8 count as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli {

// Columns one character takes.
size_t char_width(char32_t c);

// Columns `text` takes: the sum of its characters' widths ("🟢 Open" is 7).
size_t display_width(std::string_view text);

// `text` filled with spaces to `width` columns: spaces before it when
// `right_aligned`, after it otherwise. A wider text comes back unchanged.
std::string pad_visible(std::string_view text, size_t width, bool right_aligned);

// `text` when it fits in `max_width` columns; else the longest prefix of
// whole characters that fits in max_width - 1 columns, followed by "…"
// (empty when max_width is 0). Never wider than max_width.
std::string truncate_text(std::string_view text, size_t max_width);

// One line of text: tab, line feed and carriage return become spaces, other
// control characters are removed, runs of Unicode white space become one
// space and white space at both ends goes. "a\n\tb " gives "a b".
std::string sanitize_text(std::string_view text);

// `text` made safe to write to a terminal: every C0 control character but
// line feed and tab becomes its Unicode control picture (ESC gives "␛",
// U+241B), DEL gives "␡" (U+2421), and each C1 control character gives
// "\x" and two lower-case hex digits ("\x9b"). A carriage return directly
// before a line feed is kept, so texts with CRLF line ends read normally.
// Bytes that are not UTF-8 become U+FFFD. Text without such characters comes
// back unchanged.
std::string visible_controls(std::string_view text);

// visible_controls of everything but colour sequences (ESC "[" digits, ";"
// or ":" then "m"), which are kept: for texts whose colours are part of
// what they show (build logs, an agent's transcript), while every other
// escape sequence (screen clearing, cursor moves, titles, clipboard writes)
// is shown, not obeyed. "\x1b[31mred\x1b[0m\x1b[2J" gives
// "\x1b[31mred\x1b[0m␛[2J".
std::string visible_controls_keeping_colours(std::string_view text);

}  // namespace ombrel_cli
