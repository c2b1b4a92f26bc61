// Writing a whole buffer to a descriptor, across short writes and EINTR.
#pragma once

#include <expected>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// Writes every byte of `bytes` to `fd`; the error of the first failed write.
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

}  // namespace ombrel_cli
