// Reading a file of the working tree the way git sees it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// The content of the repository path `path` ("/"-separated) below the
// working-tree directory `root`, or none when no file is there. Symbolic
// links are never followed, neither in leading directories (a path below a
// link does not exist, as for git) nor at the end: a link gives its link
// text, as git stores it. Bytes that are not UTF-8 become U+FFFD. A file
// that exists but cannot be read gives the empty text. Directories, paths
// with empty, "." or ".." components and other kinds of entries give none.
std::optional<std::string> read_working_file(const std::filesystem::path& root,
                                             std::string_view path);

}  // namespace ombrel_cli
