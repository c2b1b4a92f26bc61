// Reading a file of the working tree the way git sees it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// One entry of the working tree as it is on disk.
struct WorkingEntry {
  enum class Kind { kFile, kSymlink };
  Kind kind = Kind::kFile;
  // A file's bytes (empty when it exists but cannot be read), or a link's
  // own text.
  std::string bytes;
  bool executable = false;  // a file with its owner's execute bit
};

// The entry at the repository path `path` ("/"-separated) below the
// working-tree directory `root`, or none when no file or link is there.
// Symbolic links are never followed, neither in leading directories (a path
// below a link does not exist, as for git) nor at the end: a link gives its
// link text, as git stores it. Directories, paths with empty, "." or ".."
// components and other kinds of entries give none.
std::optional<WorkingEntry> read_working_entry(const std::filesystem::path& root, std::string_view path);

// The text of read_working_entry's bytes, invalid UTF-8 replaced by U+FFFD.
std::optional<std::string> read_working_file(const std::filesystem::path& root,
                                             std::string_view path);

}  // namespace ombrel_cli
