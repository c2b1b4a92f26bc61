// What the TOML reader must not be shown. The packaged toml++ (3.3.0) tests
// a character for white space through a generated table with gaps: for
// some non-ASCII characters (U+00E9, U+2014, U+FEFD, ...) that test reaches
// an "unreachable" point, which is undefined behaviour, whenever the
// character stands where white space may: outside strings and comments, or
// after a backslash in a multi-line basic string ("""...\<here>""").
// Outside strings no non-ASCII character is valid TOML anyway; after such a
// backslash only the characters the table misses are refused.
// The reader also assumes, without testing, that a table header's key
// begins with a key character or a quote ("[@x]", "[[[x]]", "[" at a line's
// end), that a value begins where an array holds one ("a = [}"), and that
// a date-time's hour follows its "T" ("1979-05-27Tx"); a release build
// compiled with clang turns such an assumption, when false, into undefined
// behaviour. None of these texts is valid TOML (nor is any "}" directly
// within an array), and all are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz_lib::config {

// A character the TOML reader must not be handed, with its 1-based line and
// column (columns count characters, as the reader's own errors do).
struct TomlUntestableChar {
  char32_t code_point;
  uint32_t line;
  uint32_t column;

  // "unexpected character U+FEFD at line 1, column 6"
  std::string message() const;
};

// The first character of `text` that stands where the reader would test it
// for white space and that the test cannot take, or where the reader would
// assume what it is and it is not, or none. A byte-order mark at the very
// start is the reader's own business and is let through, and so is anything
// after bytes that are not UTF-8 (the reader stops there).
std::optional<TomlUntestableChar> find_toml_untestable_char(std::string_view text);

}  // namespace vz_lib::config
