// The records of a review: one FileDiff per changed file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli {

enum class FileStatus { Added, Modified, Deleted };

// Where the lines of a side stand in the whole file when the side holds only
// parts of it (the hunks of a pull request's patch): from line `index` of
// the text (counted from 0) on, lines are numbered from `number`, until the
// next anchor.
struct LineAnchor {
  std::size_t index = 0;
  std::size_t number = 1;

  friend bool operator==(const LineAnchor&, const LineAnchor&) = default;
};

// One changed file with the whole text of both sides.
struct FileDiff {
  std::string path;         // repository-relative, "/"-separated; as text (see path_bytes)
  std::string old_content;  // empty when the file did not exist
  std::string new_content;  // empty when the file no longer exists
  bool is_binary = false;   // drawn as a notice instead of rows
  FileStatus status = FileStatus::Modified;
  // Line numbering of each side, in ascending `index` order; empty when
  // the side is the whole file, numbered from 1.
  std::vector<LineAnchor> old_anchors;
  std::vector<LineAnchor> new_anchors;
  // A side's bytes when they are not valid UTF-8 (its content above is then
  // their decoding with U+FFFD), so that a change in such bytes is told
  // from no change; absent for a side whose content is its bytes.
  std::optional<std::string> old_bytes;
  std::optional<std::string> new_bytes;
  // The path's bytes when they are not valid UTF-8 (the path above is then
  // their decoding with U+FFFD): what the repository and a patch name.
  std::optional<std::string> path_bytes;
};

// What a side's lines are compared by: its bytes when it keeps them beside
// its content, else its content.
inline std::string_view old_compared(const FileDiff& file) {
  return file.old_bytes ? std::string_view(*file.old_bytes) : std::string_view(file.old_content);
}
inline std::string_view new_compared(const FileDiff& file) {
  return file.new_bytes ? std::string_view(*file.new_bytes) : std::string_view(file.new_content);
}

// The path as the repository names it: its bytes when it keeps them.
inline std::string_view stored_path(const FileDiff& file) {
  return file.path_bytes ? std::string_view(*file.path_bytes) : std::string_view(file.path);
}

// The number shown for line `index` (from 0) of a side numbered by
// `anchors`: index + 1 without anchors or before the first one.
std::size_t line_number(std::span<const LineAnchor> anchors, std::size_t index);

// How far into each side the binary test looks.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

// True when a NUL byte occurs among the first 8192 bytes of either text.
inline bool looks_binary(std::string_view old_content, std::string_view new_content) {
  return old_content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos ||
         new_content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
}

}  // namespace ombrel_cli
