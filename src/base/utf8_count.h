// Counting the characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel_cli {

// The number of characters of `bytes`, each bad unit (see utf8.h) counting
// as one.
size_t count_code_points(std::string_view bytes);

}  // namespace ombrel_cli
