// The positioned message of an expression-language error: where in the
// source text it applies (a position or a span, with lines and columns) and
// its six-line rendering:
//
//    --> 1:3
//     |
//   1 | x y
//     |   ^---
//     |
//     = expected <EOI>, `|`, `&`, or `~`
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vz_lib::dsl_util {

struct LocatedError {
  std::string message;
  size_t start = 0;  // byte offsets in the source text
  size_t end = 0;
  bool is_span = false;
  // Lines and columns count from 1; columns count Unicode scalar values (an
  // invalid UTF-8 byte is one column); CR LF ends one line.
  size_t line = 1;
  size_t column = 1;
  size_t end_line = 1;
  size_t end_column = 1;
  // The start line as shown (line ends removed, or made visible as "␍" and
  // "␊" when the error points at one; invalid bytes as U+FFFD).
  std::string line_text;
  // For a span ending on a later line: that line as shown.
  std::optional<std::string> continued_line;

  static LocatedError at_position(std::string_view text, size_t pos, std::string message);
  static LocatedError at_span(std::string_view text, size_t start, size_t end,
                              std::string message);

  std::string render() const;
  std::string debug_string() const;
};

}  // namespace vz_lib::dsl_util
