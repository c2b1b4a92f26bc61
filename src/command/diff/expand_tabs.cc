/*
 * Expands tabs over decoded UTF-8 characters, copying every other character's bytes and counting
 * each as one column.
 */
#include "command/diff/expand_tabs.h"

#include "base/utf8.h"

namespace ombrel_cli {

std::string expand_tabs(std::string_view text, unsigned tab_width) {
  std::string out;
  if (text.find('\t') == std::string_view::npos) return std::string(text);
  out.reserve(text.size() + 8);
  size_t column = 0;
  const Utf8Chars chars(text);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    // Only a validly decoded tab expands.
    if (it->code_point == '\t' && it->valid) {
      if (tab_width == 0) continue;
      // Example: width 4 at column 1 gives 3 spaces, which reaches column 4.
      const size_t spaces = tab_width - column % tab_width;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      out.append(text.substr(it.offset(), it->length));
      ++column;
    }
  }
  return out;
}

}  // namespace ombrel_cli
