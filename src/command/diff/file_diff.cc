/*
 * Finds a line's number from the last anchor at or before its index; anchors must be ascending.
 * Example: anchors {0→1, 3→40} give index 5 the number 40 + 2 = 42.
 */
#include "command/diff/file_diff.h"

#include <algorithm>

namespace ombrel_cli {

std::size_t line_number(std::span<const LineAnchor> anchors, std::size_t index) {
  const auto after = std::upper_bound(anchors.begin(), anchors.end(), index,
                                      [](std::size_t i, const LineAnchor& a) { return i < a.index; });
  if (after == anchors.begin()) return index + 1;
  const LineAnchor& anchor = *(after - 1);
  return anchor.number + (index - anchor.index);
}

}  // namespace ombrel_cli
