// What the engine's benchmarks share: their clock, a reader that hands the
// store bytes already in memory without copying them, and the lookup of a
// recorded benchmark's figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "vz_lib/file_util.h"

namespace engine_bench {

using Clock = std::chrono::steady_clock;

// The wall time since `start`, in seconds.
inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The value recorded for the benchmark whose name starts with `prefix` (the
// benchmark library adds its options to the name), 0 when none was.
inline double value_for(const std::map<std::string, double>& values, std::string_view prefix) {
  for (const auto& [name, value] : values) {
    if (name.starts_with(prefix)) return value;
  }
  return 0;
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
