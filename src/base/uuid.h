// UUIDs in their hyphenated text form: random ones (version 4), and
// version-7 ones, a millisecond timestamp first so that names made from them
// sort by creation time, then random bits.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// The hyphenated lower-case text of 16 bytes, groups of 8, 4, 4, 4 and 12
// digits: "0190a3b2-c4d5-7e6f-8a1b-2c3d4e5f6a7b".
std::string uuid_text(const std::array<unsigned char, 16>& bytes);

// True for text of that form with hex digits of either case; braces, a
// "urn:uuid:" prefix and the 32 digits without hyphens are not it.
bool is_hyphenated_uuid_text(std::string_view text);

// The hyphenated lower-case text of the version-7 UUID with the Unix time
// `unix_ms` (48 bits) and the random bits taken from `random` (74 of them:
// the version and variant bits overwrite the rest).
// "0190a3b2-c4d5-7e6f-8a1b-2c3d4e5f6a7b".
std::string uuid_v7_text(uint64_t unix_ms, const std::array<unsigned char, 10>& random);

// A new version-7 UUID from the current time and the operating system's
// randomness.
std::expected<std::string, IoError> new_uuid_v7();

// A random (version 4) UUID, hyphenated and in lower case.
std::expected<std::string, IoError> random_uuid_v4();

}  // namespace ombrel_cli
