// A byte reader over an open file, which it owns.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "vz_lib/file_util.h"

namespace vz_lib {

class FdReader final : public file_util::ByteReader {
 public:
  explicit FdReader(file_util::File file) : file_(std::move(file)) {}
  std::expected<size_t, std::error_code> read(std::span<std::byte> buf) override {
    while (true) {
      const ssize_t n = ::read(file_.fd(), buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
  }

 private:
  file_util::File file_;
};

}  // namespace vz_lib
