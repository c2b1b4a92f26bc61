// The bytes of the index files (mapped, or held right after writing) and the
// little-endian 32-bit words they are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/mapped_bytes.h"

namespace vz_lib::default_index {

using file_util::MappedBytes;

inline uint32_t read_u32(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void append_u32(std::string& out, size_t value);
void put_u32(std::string& out, size_t at, size_t value);

}  // namespace vz_lib::default_index
