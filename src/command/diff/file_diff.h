// The records of a review: one FileDiff per changed file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli {

enum class FileStatus { Added, Modified, Deleted };

// One changed file with the whole text of both sides.
struct FileDiff {
  std::string path;         // repository-relative, "/"-separated
  std::string old_content;  // empty when the file did not exist
  std::string new_content;  // empty when the file no longer exists
  bool is_binary = false;   // drawn as a notice instead of rows
  FileStatus status = FileStatus::Modified;
};

// How far into each side the binary test looks.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

// True when a NUL byte occurs among the first 8192 bytes of either text.
inline bool looks_binary(std::string_view old_content, std::string_view new_content) {
  return old_content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos ||
         new_content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
}

}  // namespace ombrel_cli
