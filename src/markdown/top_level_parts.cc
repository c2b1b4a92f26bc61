/*
 * Cuts a Markdown text into views of the same buffer that, joined in order, give it back.
 * top_level_parts first asks crosses_blocks whether the text must stay whole, then walks it line
 * by line: fence_of tracks open fenced code, and a cut falls before a line that
 * starts_top_level_block accepts right after an is_blank line, so each part but the last ends with
 * that blank line.
 */
#include "markdown/top_level_parts.h"

namespace ombrel_cli::markdown {

namespace {

// A fence line: up to three spaces, then three or more backticks or tildes.
struct Fence {
  // Zero means the line is no fence; length counts the marks, indent the leading spaces.
  char mark = 0;
  size_t length = 0;
  size_t indent = 0;
};

Fence fence_of(std::string_view line) {
  size_t indent = 0;
  while (indent < line.size() && indent < 4 && line[indent] == ' ') ++indent;
  // Four spaces make indented code, not a fence; e.g. "  ```js" gives mark '`', length 3, indent
  // 2.
  if (indent > 3 || indent == line.size() || (line[indent] != '`' && line[indent] != '~')) return {};
  const char mark = line[indent];
  size_t end = indent;
  while (end < line.size() && line[end] == mark) ++end;
  if (end - indent < 3) return {};
  // A backtick fence's info text holds no backtick.
  if (mark == '`' && line.find('`', end) != std::string_view::npos) return {};
  return {mark, end - indent, indent};
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool starts_top_level_block(std::string_view line) {
  if (line.empty()) return false;
  const char c = line[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#' || c == '`' || c == '~' || c == '|';
}

bool crosses_blocks(std::string_view text) {
  if (text.find("]:") != std::string_view::npos || text.find("[^") != std::string_view::npos ||
      text.find('\r') != std::string_view::npos) {
    return true;
  }
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(' ', at);
    // Up to three spaces before "<" at a line start count as an HTML block.
    if (start != std::string_view::npos && start - at <= 3 && text[start] == '<') return true;
    const size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> top_level_parts(std::string_view text, size_t min_bytes) {
  if (text.size() <= min_bytes || crosses_blocks(text)) return {text};
  std::vector<std::string_view> parts;
  size_t part_start = 0;
  Fence open;
  bool after_blank = false;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view line = text.substr(at, end - at - (feed == std::string_view::npos ? 0 : 1));
    const Fence fence = fence_of(line);
    if (open.mark != 0) {
      // Closes only with the same mark, at least as many of them and nothing but white space
      // after; "````" is not closed by "```".
      const bool closes = fence.mark == open.mark && fence.length >= open.length &&
                          is_blank(line.substr(fence.indent + fence.length));
      if (closes) open = {};
    } else {
      // Example: for "a\n\nb" with min_bytes 1, the line "b" has at 3 and part_start 0, so "a\n\n"
      // is cut off.
      if (after_blank && starts_top_level_block(line) && at - part_start >= min_bytes) {
        parts.push_back(text.substr(part_start, at - part_start));
        part_start = at;
      }
      if (fence.mark != 0) {
        // Only a fence in the first column surely stands at the top.
        if (fence.indent > 0) break;
        open = fence;
      }
    }
    after_blank = is_blank(line);
    at = end;
  }
  parts.push_back(text.substr(part_start));
  return parts;
}

}  // namespace ombrel_cli::markdown
