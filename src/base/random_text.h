// Unpredictable names from the operating system's randomness (getrandom):
// suffixes of temporary files and directories (UUIDs are uuid.h's).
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

}  // namespace ombrel_cli
