// The bytes of one immutable index file: mapped read-only from disk, or held
// in memory right after they were written. Files are never modified once
// written (a new version gets a new name), so a mapping stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vz_lib/default_index.h"

namespace vz_lib::default_index {

class MappedBytes {
 public:
  MappedBytes() = default;
  explicit MappedBytes(std::string owned) : owned_(std::move(owned)), view_(owned_) {}
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes();

  // Maps the whole regular file; a directory or other non-file is an error.
  static std::expected<MappedBytes, IoError> map_file(const std::filesystem::path& path);

  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  void* map_ = nullptr;
  size_t map_len_ = 0;
  std::string_view view_;
};

inline uint32_t read_u32(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void append_u32(std::string& out, size_t value);
void put_u32(std::string& out, size_t at, size_t value);

}  // namespace vz_lib::default_index
