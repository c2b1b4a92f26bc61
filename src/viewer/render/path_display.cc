/*
 * Shortens a file path to a byte budget for narrow places, keeping the file name whole for as long
 * as it can. Directories are abbreviated to their first character from the left, one more at each
 * step. Both helpers cut only at UTF-8 character boundaries.
 */
#include "viewer/render/path_display.h"

#include <vector>

#include "base/utf8.h"

namespace ombrel_cli::render {
namespace {

// The first `n` bytes of `text`, moved back to the start of a character.
std::string_view head_bytes(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string_view first_char(std::string_view text) {
  return text.empty() ? text : text.substr(0, decode_utf8_at(text, 0).length);
}

}  // namespace

std::string truncate_path(std::string_view path, std::size_t budget) {
  if (path.size() <= budget) return std::string(path);
  std::vector<std::string_view> parts;
  // Splitting keeps empty pieces. A leading slash or a "//" yields an empty directory, and those
  // are dropped once abbreviated, so "/usr/x" can become "u/x".
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() == 1) return std::string(head_bytes(path, budget > 3 ? budget - 3 : 0)) + "...";
  const std::string_view name = parts.back();
  const std::size_t dirs = parts.size() - 1;
  // Step k abbreviates the first k directories. The first candidate that fits is returned.
  for (std::size_t k = 1; k <= dirs; ++k) {
    std::string candidate;
    for (std::size_t i = 0; i < dirs; ++i) {
      if (i < k && parts[i].empty()) continue;
      candidate.append(i < k ? first_char(parts[i]) : parts[i]);
      candidate += '/';
    }
    candidate.append(name);
    if (candidate.size() <= budget) return candidate;
  }
  std::string prefix;
  for (std::size_t i = 0; i < dirs; ++i) {
    if (parts[i].empty()) continue;
    prefix.append(first_char(parts[i]));
    prefix += '/';
  }
  const std::size_t room = budget > prefix.size() ? budget - prefix.size() : 0;
  // A room of at least 4 bytes keeps at least one byte of the name before the "...".
  if (room >= 4 && name.size() > room) return prefix + std::string(head_bytes(name, room - 3)) + "...";
  return prefix + std::string(name);
}

}  // namespace ombrel_cli::render
