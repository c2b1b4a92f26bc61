// Unsigned arithmetic that stops at zero instead of wrapping.
#pragma once

#include <cstddef>

namespace ombrel_cli {

constexpr std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

}  // namespace ombrel_cli
