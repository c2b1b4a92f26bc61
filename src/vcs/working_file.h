// Reading a file of the working tree the way git sees it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

// One entry of the working tree as it is on disk.
struct WorkingEntry {
  enum class Kind { kFile, kSymlink };
  Kind kind = Kind::kFile;
  // A file's bytes, or a link's own text.
  std::string bytes;
  bool executable = false;  // a file with its owner's execute bit
};

// The entry at the repository path `path` ("/"-separated) below the
// working-tree directory `root`, or none when no file or link is there.
// Symbolic links are never followed, neither in leading directories (a path
// below a link does not exist, as for git) nor at the end: a link gives its
// link text, as git stores it. Directories, paths with empty, "." or ".."
// components and other kinds of entries give none.
//
// Only the system's answer that nothing is there (ENOENT, or ENOTDIR for a
// leading component that is no directory) makes the entry absent. Any other
// failure to reach, open or read it (no permission on it or on a directory
// above it, no descriptor left, a read error) is an error naming `path` and
// the system's reason: a file that cannot be read is never taken for a
// deleted or an empty one.
std::expected<std::optional<WorkingEntry>, IoError> read_working_entry(const std::filesystem::path& root,
                                                                       std::string_view path);

}  // namespace ombrel_cli
