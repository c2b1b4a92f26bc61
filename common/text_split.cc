/*
 * Splits a view at each separator by repeated find, copying no text.
 */
#include "common/text_split.h"

namespace common {

std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (separator.empty()) return {text};
  while (true) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    // Skipping the whole separator makes "a....b" at ".." yield "a", then "" from "..b", then "b".
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace common
