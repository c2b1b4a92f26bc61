// Texts quoted for error messages, so that what the user typed shows exactly,
// blanks and invisible characters included:
//
//   quoted_text("a \"b\"\tc") -> "\"a \\\"b\\\"\\tc\""   (shown: "a \"b\"\tc")
//   quoted_text("x\u200by")   -> "\"x\\u{200b}y\""        (shown: "x\u{200b}y")
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// `text` in double quotes, with a backslash before '"' and '\', the escapes
// \n, \r, \t and \0 for those characters, and \u{hex} (lower-case digits, no
// padding) for every other character that does not print: controls, format
// characters, line and paragraph separators, spaces other than U+0020,
// surrogates, private-use and unassigned code points, and a combining mark
// that would otherwise attach to the opening quote. Bytes that are not
// UTF-8 show as \x{hex} each.
std::string quoted_text(std::string_view text);

}  // namespace ombrel_cli
