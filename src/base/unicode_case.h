// Unicode case: the full case mappings and the Uppercase and Lowercase
// properties, from ICU's root locale (no language-specific rules).
//
// Full mappings may change the length: "ß" upper-cases to "SS", "İ"
// lower-cases to "i̇" (i and U+0307). Bytes that are not UTF-8 are mapped as
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// The full lower-case mapping of `text` ("Created At" gives "created at").
std::string unicode_lower(std::string_view text);

// The full upper-case mapping of one character, which may be several.
std::string unicode_upper(char32_t c);

// The Uppercase and Lowercase properties (not just the letter categories:
// "Ⓐ" is uppercase).
bool is_unicode_uppercase(char32_t c);
bool is_unicode_lowercase(char32_t c);

}  // namespace ombrel_cli
