/*
 * Writes index fields as little-endian 32-bit words, appended or overwritten in place, with an
 * invariant failure for any value above 32 bits.
 */
#include "default_index/mapped_bytes.h"

#include "util/invariant.h"

namespace vz_lib::default_index {

void append_u32(std::string& out, size_t value) {
  if (!(value <= UINT32_MAX)) invariant_failed("index field does not fit 32 bits");
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_u32(std::string& out, size_t at, size_t value) {
  if (!(value <= UINT32_MAX)) invariant_failed("index field does not fit 32 bits");
  // Needs the four bytes from `at` to exist already.
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace vz_lib::default_index
