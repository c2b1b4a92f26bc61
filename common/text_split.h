// Cutting a text at a separator, for the engine and the client alike.
#pragma once

#include <string_view>
#include <vector>

namespace common {

// The pieces of `text` between the occurrences of `separator`, in order and
// empty ones included: always one more than the separators found. "a..b" at
// "." gives {"a", "", "b"}, "" gives {""}; an empty separator cuts nothing.
// The pieces view `text`.
std::vector<std::string_view> split_all(std::string_view text, std::string_view separator);

}  // namespace common
