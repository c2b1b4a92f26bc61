// Unsigned arithmetic that stops at zero instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel_cli {

constexpr std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// `v` as a 16-bit count (a screen position or scroll), 65535 when larger.
constexpr uint16_t clamp16(std::size_t v) { return v > 65535 ? uint16_t{65535} : static_cast<uint16_t>(v); }

}  // namespace ombrel_cli
