// The sidebar's file tree: directory and file rows built from a review's
// FileDiff list.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "command/diff/file_diff.h"

namespace ombrel_cli {

// A directory row. `path` is the deepest directory the row stands for (a
// chain of single-child directories folds into one row); `name` is `path`
// without the parent row's path and "/" in front.
struct SidebarDirectory {
  std::string name;
  std::string path;
  unsigned depth = 0;

  friend bool operator==(const SidebarDirectory&, const SidebarDirectory&) = default;
};

// A file row; `file_index` is the file's position in the list the tree was
// built from.
struct SidebarFile {
  std::string name;  // last path component
  std::string path;
  std::size_t file_index = 0;
  unsigned depth = 0;
  FileStatus status = FileStatus::Modified;

  friend bool operator==(const SidebarFile&, const SidebarFile&) = default;
};

using SidebarItem = std::variant<SidebarDirectory, SidebarFile>;

// The rows in byte order of the full paths: each directory row just before
// the first file beneath it, its rows together. Directories holding exactly
// one entry that is itself a directory fold into the row of that entry.
// Reads only `path` and `status`.
std::vector<SidebarItem> build_file_tree(const std::vector<FileDiff>& files);

}  // namespace ombrel_cli
