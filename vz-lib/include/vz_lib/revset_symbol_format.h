// Names written the way they would be typed in a revision-set expression, so
// that a name shown in a message can be copied back: bare when the grammar's
// identifier covers the whole name, else a double-quoted literal with escapes.
#pragma once

#include <string>
#include <string_view>

namespace vz_lib::revset {

// main -> main; "my branch" -> "\"my branch\""; control characters (C0,
// DEL and C1) as escapes that read back as the same name.
std::string format_symbol(std::string_view name);
// "{}@{}" of the two parts, each written by format_symbol.
std::string format_remote_symbol(std::string_view name, std::string_view remote);

}  // namespace vz_lib::revset
