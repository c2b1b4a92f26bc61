/*
 * Finds the diff panel under a screen column; while one panel is fullscreen, only that panel can
 * match.
 */
#include "viewer/coordinates.h"

namespace ombrel_cli {
namespace {

// True for x in [start, start + width), with the sum taken as unsigned so it cannot wrap.
bool within(uint16_t x, uint16_t start, uint16_t width) {
  return width > 0 && x >= start && static_cast<unsigned>(x) < static_cast<unsigned>(start) + width;
}

}  // namespace

std::optional<Side> PanelLayout::panel_at_x(uint16_t x) const {
  const bool in_old = within(x, old_x, old_width);
  const bool in_new = within(x, new_x, new_width);
  if (fullscreen == Side::Old) return in_old ? std::optional(Side::Old) : std::nullopt;
  if (fullscreen == Side::New) return in_new ? std::optional(Side::New) : std::nullopt;
  if (in_old) return Side::Old;
  if (in_new) return Side::New;
  return std::nullopt;
}

}  // namespace ombrel_cli
