// Lexical splitting of Linux file-system paths into components: repeated
// separators collapse, a trailing separator is ignored, and "." survives only
// as the first component of a relative path ("./a" -> [., a]; "a/./b" -> [a, b]).
#pragma once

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

}  // namespace vz_lib
