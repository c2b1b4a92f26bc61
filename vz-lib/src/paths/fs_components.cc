#include "paths/fs_components.h"

#include <algorithm>

namespace vz_lib {

std::vector<FsComponent> fs_components(std::string_view path) {
  std::vector<FsComponent> out;
  // At most a component per separator and one more: room once, not grown.
  out.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) out.push_back({FsComponentKind::kRoot, path.substr(0, 1)});
  bool first = true;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(i, end - i);
    if (piece == ".") {
      // Only a leading "./" of a relative path is kept, as the platform does.
      if (first && !absolute && i == 0) out.push_back({FsComponentKind::kCurDir, piece});
    } else if (piece == "..") {
      out.push_back({FsComponentKind::kParentDir, piece});
    } else {
      out.push_back({FsComponentKind::kNormal, piece});
    }
    first = false;
    i = end;
  }
  return out;
}

}  // namespace vz_lib
