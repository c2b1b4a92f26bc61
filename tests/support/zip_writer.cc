/*
 * Builds an uncompressed ZIP archive in memory. Each entry's local header, name and raw bytes go
 * straight into the output, while a matching central-directory record for it is built up in a
 * separate buffer. After all entries, that buffer is appended, followed by the end record that
 * gives its size and offset. Sizes and offsets are written as 32-bit values, and counts and name
 * lengths as 16-bit values.
 */
#include "support/zip_writer.h"

#include <array>

namespace ombrel_cli::testing {

namespace {

// Table-driven, reflected CRC-32 as ZIP uses it. The table is filled once, on the first call.
// Empty data yields 0.
std::uint32_t crc32(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Little-endian, as ZIP requires; only the low 16 bits of `v` are written.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    // Taken before the local header is written, so that the central record can point at where this
    // entry starts.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    put32(out, 0x04034b50);
    put16(out, 20);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put16(out, 0);   // time
    put16(out, 0x21);  // date
    put32(out, crc);
    // Compressed and uncompressed sizes are equal because the data is stored as is.
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    // A high byte of 3 marks the entry as made on Unix, which tells readers to take the mode from
    // the external attributes.
    put16(central, e.unix_mode ? (3u << 8) | 20 : 20);  // made by Unix or MS-DOS
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The Unix mode goes in the upper 16 bits of the external attributes, so 0120777 is written as
    // 0120777 << 16.
    put32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
    put32(central, offset);
    central += e.name;
  }
  // Every local entry has been written by now, so the current size is where the central directory
  // starts.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace ombrel_cli::testing
