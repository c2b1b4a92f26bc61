// Lexical splitting of Linux file-system paths into components: repeated
// separators collapse, a trailing separator is ignored, and "." survives only
// as the first component of a relative path ("./a" -> [., a]; "a/./b" -> [a, b]);
// and the lexical relative path between two such paths, built on them.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vz_lib {

enum class FsComponentKind { kRoot, kCurDir, kParentDir, kNormal };

struct FsComponent {
  FsComponentKind kind;
  std::string_view text;  // "/" for the root, else the component's bytes

  bool operator==(const FsComponent& other) const = default;
};

std::vector<FsComponent> fs_components(std::string_view path);

// The lexical path leading from `from` to `to` (no file-system access):
// /w to /w/a/b gives a/b, /w/a to /w/b/c gives ../b/c, /w to /w gives ".".
// When not even the first components agree, `to` itself.
std::filesystem::path relative_path(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

}  // namespace vz_lib
