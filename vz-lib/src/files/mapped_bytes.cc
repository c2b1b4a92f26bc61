/*
 * MappedBytes owns its bytes in one of two ways: owned_ holds them, or map_ points to a private
 * read-only mapping of map_len_ bytes. view_ points into whichever one is in use. A move therefore
 * has to rebuild view_ against the new object and clear the source, so that only one object ever
 * unmaps a mapping.
 */
#include "files/mapped_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "vz_lib/file_util.h"

namespace vz_lib::file_util {

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : owned_(std::move(other.owned_)),
      map_(std::exchange(other.map_, nullptr)),
      map_len_(std::exchange(other.map_len_, 0)) {
  // view_ is rebuilt rather than copied because moving a short std::string can place its bytes in
  // this object's own storage, so the old view would point into the source.
  view_ = map_ != nullptr ? std::string_view(static_cast<const char*>(map_), map_len_) : std::string_view(owned_);
  other.view_ = {};
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    // The destructor unmaps any current mapping before the move constructor rebuilds this object
    // in place.
    this->~MappedBytes();
    new (this) MappedBytes(std::move(other));
  }
  return *this;
}

MappedBytes::~MappedBytes() {
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
}

std::expected<MappedBytes, std::error_code> MappedBytes::map_file(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  MappedBytes out;
  // An empty file gives an empty view without mapping, since mmap rejects a length of 0.
  if (st.st_size == 0) return out;
  // The mapping stays valid after the file object closes its descriptor at the end of this
  // function.
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, file->fd(), 0);
  if (map == MAP_FAILED) return std::unexpected(std::error_code(errno, std::generic_category()));
  out.map_ = map;
  out.map_len_ = static_cast<size_t>(st.st_size);
  out.view_ = std::string_view(static_cast<const char*>(map), out.map_len_);
  return out;
}

}  // namespace vz_lib::file_util
