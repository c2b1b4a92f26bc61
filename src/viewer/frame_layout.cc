/*
 * Maps a screen line or cell back to the diff row or note box that a drawn frame put there.
 */
#include "viewer/frame_layout.h"

namespace ombrel_cli {

std::optional<std::size_t> adjust_for_overlay_gaps(std::span<const OverlayGap> gaps, std::size_t row) {
  std::size_t s = 0;
  for (const OverlayGap& g : gaps) {
    if (row <= s + g.position) break;
    if (row <= s + g.position + g.height) return std::nullopt;
    s += g.height;
  }
  return row - s;
}

std::optional<std::uint64_t> annotation_at(std::span<const AnnotationHitArea> boxes, uint16_t column, uint16_t row) {
  for (const AnnotationHitArea& box : boxes) {
    if (box.area.contains(column, row)) return box.id;
  }
  return std::nullopt;
}

}  // namespace ombrel_cli
