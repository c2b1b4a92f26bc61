// What the engine's benchmarks share: their clock, and a reader that hands
// the store bytes already in memory without copying them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>

#include "vz_lib/file_util.h"

namespace engine_bench {

using Clock = std::chrono::steady_clock;

// The wall time since `start`, in seconds.
inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bytes of `data` (which must outlive it), in reads as large as asked.
class StringReader final : public vz_lib::file_util::ByteReader {
 public:
  explicit StringReader(std::string_view data) : data_(data) {}
  std::expected<size_t, std::error_code> read(std::span<std::byte> buf) override {
    const size_t n = std::min(buf.size(), data_.size());
    std::memcpy(buf.data(), data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
};

}  // namespace engine_bench
