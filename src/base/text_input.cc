/*
 * Reads a file, a regular file only, or standard input to its end; the text variants turn content
 * that fails the UTF-8 check into an error.
 */
#include "base/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace ombrel_cli {

namespace {

// A failed read passes through unchanged; only bytes that were actually read are checked.
std::expected<std::string, IoError> as_text(std::expected<std::string, IoError> bytes) {
  if (bytes && check_utf8(*bytes)) {
    return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
  }
  return bytes;
}

}  // namespace

std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.open()) return std::unexpected(IoError::last_os_error());
  return read_fd_to_end(fd.get());
}

// The system's errors from read_file_bytes come first; the UTF-8 error only follows a successful
// read.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  return as_text(read_file_bytes(path));
}

std::expected<std::string, IoError> read_regular_text_file(const std::filesystem::path& path) {
  return as_text(read_regular_file(path));
}

std::expected<std::string, IoError> read_stdin_text() { return as_text(read_fd_to_end(STDIN_FILENO)); }

}  // namespace ombrel_cli
