// Whole-file reads of the files omb keeps for itself (config.json, the AI
// and agent settings, version.json, telemetry-id): opened without blocking
// and read only when they are regular files of a bounded size, so a FIFO or
// a device put in their place is an error, never a hang, and a huge file is
// an error, never a read of all it holds.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli {

// The text of a file that is not a regular one (a FIFO, a device, a socket).
inline constexpr const char* kNotRegularFileText = "not a regular file";

// The most bytes read of one of omb's own files. They hold a few hundred
// bytes each; a larger one is refused before its content is read, as the
// engine does with its small files.
inline constexpr size_t kOwnFileMaxBytes = size_t{1} << 20;

// Everything from `fd`'s position to its end, resuming after EINTR. Fails
// with the first read error. `expected_size`, a regular file's stated size
// when known, sizes the first read so that the whole file takes no copy.
std::expected<std::string, IoError> read_fd_to_end(int fd, size_t expected_size = 0);

// The whole content of the regular file `path` (following symbolic links).
// Fails with the system's error (a missing file, a directory, no permission),
// with kNotRegularFileText, or, for more than kOwnFileMaxBytes (read or
// stated), with own_file_too_large_text; never waits for a writer.
std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path);

// "{path} is larger than 1048576 bytes, the most omb reads of its own files"
std::string own_file_too_large_text(const std::filesystem::path& path);

}  // namespace ombrel_cli
