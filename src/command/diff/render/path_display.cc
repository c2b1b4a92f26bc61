/*
 * Shortens a path in two stages, each tried only while the result is still too long.
 */
#include "command/diff/render/path_display.h"

#include "base/utf8.h"

namespace ombrel_cli::render {

std::string truncate_path(std::string_view path, std::size_t width) {
  if (path.size() <= width) return std::string(path);
  std::string shortened;
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    if (slash > start) shortened.append(path, start, decode_utf8_at(path, start).length);
    shortened += '/';
    start = slash + 1;
  }
  shortened.append(path.substr(start));
  if (shortened.size() <= width) return shortened;
  if (width <= 3) return std::string(width, '.');
  // At width 20, "src/command/diff/render/footer.cc" becomes "s/c/d/r/footer.cc". At width 10 it
  // becomes "...oter.cc", with the tail cut from the original path.
  std::size_t from = path.size() - (width - 3);
  while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
  return "..." + std::string(path.substr(from));
}

}  // namespace ombrel_cli::render
