// Counts and ids read from JSON values, whichever way the number was made.
//
// The reader keeps non-negative integers unsigned and negative ones signed;
// code that builds values uses signed integers. These read both the same.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// A number as a count or an id: a non-negative JSON integer, whether the
// reader made it (unsigned) or code built it (signed); never a float.
std::optional<uint64_t> json_u64(const nlohmann::json& value);
// json_u64, or else a string of decimal digits with an optional leading "+"
// whose value fits in 64 bits ("12", "+12"; not "-1", " 1", "1.0", "").
std::optional<uint64_t> json_u64_or_digits(const nlohmann::json& value);

}  // namespace ombrel_cli
