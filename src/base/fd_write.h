// Writing a whole buffer to a descriptor, across short writes and EINTR, or
// to a C stream, flushed.
#pragma once

#include <cstdio>
#include <expected>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// Writes every byte of `bytes` to `fd`; the error of the first failed write.
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

// Writes `bytes` to `stream` and flushes it; the system's error when either
// failed (EIO where the stream kept none). The stream's error mark is
// cleared again, so that a later write is judged on its own.
std::expected<void, IoError> write_flushed(std::FILE* stream, std::string_view bytes);

}  // namespace ombrel_cli
