/*
 * Builds the sidebar rows in two passes over the byte-sorted paths. The first pass maps each
 * directory to its direct children. The second walks each file's directories from the top, folds
 * single-directory chains and emits each directory row once, just before the file. row_of and
 * depth_of let deeper rows indent one level below the row that stands for their parent.
 */
#include "viewer/file_tree.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ombrel_cli {
namespace {

// The first `count` components of `path`, joined by "/".
std::string prefix(std::string_view path, size_t count) {
  // For "a/b/c/d.txt" and count 2, end moves past the first slash to 2, then stops on the second
  // slash at 3, giving "a/b"; with too few slashes the whole path is returned.
  size_t end = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t slash = path.find('/', end);
    if (slash == std::string_view::npos) return std::string(path);
    end = slash + (k + 1 < count ? 1 : 0);
  }
  return std::string(path.substr(0, end));
}

size_t component_count(std::string_view path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

// Keeps each file's index in the caller's list through the sort.
struct Entry {
  std::string_view path;
  size_t index;
  FileStatus status;
};

}  // namespace

std::vector<SidebarItem> build_file_tree(const std::vector<FileDiff>& files) {
  std::vector<Entry> sorted;
  sorted.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) sorted.push_back({files[i].path, i, files[i].status});
  // Stable, so duplicate paths keep their input order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.path < b.path; });

  // Directory -> full paths of its direct children (files and directories).
  std::map<std::string, std::set<std::string>> children;
  children[""];
  std::unordered_set<std::string_view> file_paths;
  for (const Entry& e : sorted) {
    file_paths.insert(e.path);
    const size_t n = component_count(e.path);
    if (n == 1) {
      children[""].insert(std::string(e.path));
      continue;
    }
    children[prefix(e.path, n - 1)].insert(std::string(e.path));
    const std::string top = prefix(e.path, 1);
    // Every ancestor directory gets a key, even one with no file directly inside, so the folding
    // loop below reads an entry that already exists.
    children[top];
    children[""].insert(top);
    for (size_t k = 1; k + 1 < n; ++k) {
      const std::string inner = prefix(e.path, k + 1);
      children[inner];
      children[prefix(e.path, k)].insert(inner);
    }
  }

  std::vector<SidebarItem> rows;
  std::unordered_set<std::string> emitted;
  std::unordered_map<std::string, std::string> row_of;  // directory -> row standing for it
  std::unordered_map<std::string, unsigned> depth_of;   // row path -> depth
  const auto depth_below = [&](const std::string& dir) -> unsigned {
    auto row = row_of.find(dir);
    return row == row_of.end() ? 0 : depth_of[row->second] + 1;
  };

  for (const Entry& e : sorted) {
    const size_t n = component_count(e.path);
    size_t i = 0;
    while (i + 1 < n) {
      std::string d = prefix(e.path, i + 1);
      for (;;) {
        const std::set<std::string>& kids = children[d];
        // Folding stops at a directory with several children or with a lone file child, so a
        // directory holding one file keeps its own row.
        if (kids.size() != 1 || file_paths.contains(*kids.begin())) break;
        d = *kids.begin();
      }
      if (emitted.contains(d)) {
        i = component_count(d);
        continue;
      }
      emitted.insert(d);
      // try_emplace keeps earlier mappings: when row "app/components/button" follows row "app",
      // "app" still maps to "app" while both deeper prefixes map to the new row.
      for (size_t k = 1; k <= component_count(d); ++k) row_of.try_emplace(prefix(d, k), d);
      const std::string parent_dir = i > 0 ? prefix(e.path, i) : std::string();
      const unsigned depth = i == 0 ? 0 : depth_below(parent_dir);
      depth_of[d] = depth;
      std::string name = d;
      // With parent row "app", the row "app/components/button" is named "components/button".
      if (i > 0) {
        auto parent_row = row_of.find(parent_dir);
        if (parent_row != row_of.end() && d.starts_with(parent_row->second + "/")) {
          name = d.substr(parent_row->second.size() + 1);
        }
      }
      rows.push_back(SidebarDirectory{std::move(name), d, depth});
      i = component_count(d);
    }
    // For a top-level file rfind gives npos, and npos + 1 wraps to 0, so the name is the whole
    // path.
    const std::string_view name = e.path.substr(e.path.rfind('/') + 1);
    const unsigned depth = n == 1 ? 0 : depth_below(prefix(e.path, n - 1));
    rows.push_back(
        SidebarFile{std::string(name), std::string(e.path), e.index, depth, e.status});
  }
  return rows;
}

}  // namespace ombrel_cli
