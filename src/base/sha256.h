// SHA-256 of a byte string, written here so that the client does not load
// a cryptography library at start for the one digest it needs (the web
// link of a pull request's file).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel_cli {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace ombrel_cli
