// Randomness from the operating system (getrandom), for unpredictable file
// names and unseeded generators.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <system_error>

namespace vz_lib {

// Fills `out` completely; fails only when the kernel refuses.
std::expected<void, std::error_code> fill_os_random(std::span<std::byte> out);

}  // namespace vz_lib
