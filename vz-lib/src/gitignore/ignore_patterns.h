// One ignore file in git's ignore-file format: its patterns in file order,
// and the last of them that matches a path relative to the file's directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz_lib::gitignore {

struct IgnorePattern {
  std::string glob;            // leading '!' and '/' and the trailing '/' removed
  bool negated = false;        // written with a leading '!'
  bool directory_only = false;  // written with a trailing '/'
  bool basename_only = false;  // no '/' apart from a trailing one: matched on the last component
};

// The patterns of one file, blank lines and comments left out.
std::vector<IgnorePattern> parse_ignore_patterns(std::string_view content);

// Whether `path` matches the wildcard pattern `glob`: '?', '*' and classes
// never match '/'; "**" as a whole component matches any number of
// components; a backslash takes the next character literally. Case matters.
bool glob_matches(std::string_view glob, std::string_view path);

// The last pattern matching `relative_path`, or null.
const IgnorePattern* last_match(const std::vector<IgnorePattern>& patterns, std::string_view relative_path,
                                bool is_dir);

}  // namespace vz_lib::gitignore
