// Whole-file and whole-stdin reads as UTF-8 text, shared by config.json,
// request bodies and JSON input files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli {

// The whole content of `path` as raw bytes (following symbolic links). Fails
// with the system's error (a missing file, a directory, no permission).
std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path);

// The whole content of `path` (following symbolic links). Fails with the
// system's error (a missing file, a directory, no permission) or with
// "stream did not contain valid UTF-8".
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

// read_text_file for omb's own files: only a regular file is read, and
// anything else (a FIFO, a device) fails at once with "not a regular file".
std::expected<std::string, IoError> read_regular_text_file(const std::filesystem::path& path);

// All of standard input, read to its end, under the same rules.
std::expected<std::string, IoError> read_stdin_text();

}  // namespace ombrel_cli
