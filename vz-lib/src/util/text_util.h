// Byte-string helpers shared by the engine's modules: UTF-8 checks, the lossy
// display form of byte strings and the quoted debug form of names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vz_lib {

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by
// U+FFFD, the way file-system paths are shown in messages.
std::string to_lossy_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF, no
// surrogates; the caller checks).
void append_utf8(std::string& out, uint32_t code_point);

// The text in double quotes with backslash escapes for quotes, backslashes
// and control characters, e.g. a"b -> "a\"b".
std::string debug_quote(std::string_view text);

// The same for raw bytes, each byte of an ill-formed UTF-8 sequence written
// as \xNN with upper-case digits: "a\xFFb".
std::string debug_quote_bytes(std::string_view bytes);

}  // namespace vz_lib
