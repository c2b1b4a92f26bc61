// White space by the Unicode White_Space property, and trims built on it.
//
// Text is UTF-8; the C library's classification is never used because it
// depends on the locale and knows nothing beyond ASCII. Bytes that are not
// well-formed UTF-8 (an overlong form of a space included) count as
// non-space, so a trim stops at them.
#pragma once

#include <string_view>

namespace common {

// True for the 25 code points with the White_Space property:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `text` without leading white space.
std::string_view trim_start(std::string_view text);
// `text` without trailing white space.
std::string_view trim_end(std::string_view text);
// `text` without white space at either end.
std::string_view trim(std::string_view text);

// True when `text` is empty or holds only white space.
bool is_blank(std::string_view text);

}  // namespace common
