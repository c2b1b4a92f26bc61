// The bytes of one immutable file: mapped read-only from disk, or held in
// memory right after they were written. Such files are never modified once
// written (a new version gets a new name), so a mapping stays valid.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vz_lib::file_util {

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
  static std::expected<MappedBytes, std::error_code> map_file(const std::filesystem::path& path);

  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  void* map_ = nullptr;
  size_t map_len_ = 0;
  std::string_view view_;
};

}  // namespace vz_lib::file_util
