// Unpredictable names from the operating system's randomness (getrandom):
// suffixes of temporary files and directories, and version 4 UUIDs.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli {

// Fills `out` with random bytes.
std::expected<void, IoError> random_bytes(std::span<unsigned char> out);

// `length` characters of [a-zA-Z0-9].
std::expected<std::string, IoError> random_alphanumeric(std::size_t length);

// A random (version 4) UUID, hyphenated and in lower case.
std::expected<std::string, IoError> random_uuid_v4();

}  // namespace ombrel_cli
