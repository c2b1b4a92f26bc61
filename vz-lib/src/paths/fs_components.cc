/*
 * Implements the lexical splitting declared in fs_components.h and builds relative_path on it:
 * both paths are split, their shared leading components counted, and the result written as one
 * ".." for each remaining component of `from` followed by the rest of `to`.
 */
#include "paths/fs_components.h"

#include <algorithm>
#include <string>

namespace vz_lib {

// The returned components are views into `path`, so the caller's string must outlive the vector.
std::vector<FsComponent> fs_components(std::string_view path) {
  std::vector<FsComponent> out;
  // At most a component per separator and one more: room once, not grown.
  out.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  // A leading run of separators yields one root component holding only the first "/"; the loop
  // skips the rest.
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
      // ".." is kept as written, never resolved against the component before it.
      out.push_back({FsComponentKind::kParentDir, piece});
    } else {
      out.push_back({FsComponentKind::kNormal, piece});
    }
    first = false;
    i = end;
  }
  return out;
}

std::filesystem::path relative_path(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  // native() is the path's own string, so the component views stay valid while from and to live.
  const auto from_parts = fs_components(from.native());
  const auto to_parts = fs_components(to.native());
  size_t common = 0;
  while (common < from_parts.size() && common < to_parts.size() &&
         from_parts[common] == to_parts[common]) {
    ++common;
  }
  // /w and x differ at their first components (root against x), so x comes back unchanged; an
  // empty `from` also shares nothing.
  if (common == 0) return to;
  // /w/a/b to /w: parts [/, w, a, b] and [/, w] share 2, leaving 2 ups and giving "../..".
  const size_t ups = from_parts.size() - common;
  size_t rest_len = 0;
  for (size_t i = common; i < to_parts.size(); ++i) rest_len += to_parts[i].text.size() + 1;
  std::string out;
  // Two bytes for each "..", one for each separator, plus one.
  out.reserve(rest_len + 2 * ups + ups + 1);
  for (size_t i = 0; i < ups; ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (size_t i = common; i < to_parts.size(); ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += to_parts[i].text;
  }
  // Equal paths leave nothing to write, so "." is returned.
  if (out.empty()) return ".";
  return out;
}

}  // namespace vz_lib
