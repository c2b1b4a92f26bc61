// Whole-file reads of the files omb keeps for itself (config.json, the AI
// settings): opened without blocking and read only when they are regular
// files, so a FIFO or a device put in their place is an error, never a hang.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli {

// The text of a file that is not a regular one (a FIFO, a device, a socket).
inline constexpr const char* kNotRegularFileText = "not a regular file";

// Everything from `fd`'s position to its end, resuming after EINTR. Fails
// with the first read error.
std::expected<std::string, IoError> read_fd_to_end(int fd);

// The whole content of the regular file `path` (following symbolic links).
// Fails with the system's error (a missing file, a directory, no permission)
// or with kNotRegularFileText; never waits for a writer.
std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path);

}  // namespace ombrel_cli
