// A byte reader over content already in memory, handing it out in reads of
// at most `max_chunk` bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "vz_lib/file_util.h"

namespace vz_lib {

class MemoryReader final : public file_util::ByteReader {
 public:
  explicit MemoryReader(std::string data, size_t max_chunk = std::numeric_limits<size_t>::max())
      : data_(std::move(data)), max_chunk_(max_chunk) {}
  std::expected<size_t, std::error_code> read(std::span<std::byte> buf) override {
    const size_t n = std::min({buf.size(), max_chunk_, data_.size() - pos_});
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t max_chunk_;
  size_t pos_ = 0;
};

}  // namespace vz_lib
