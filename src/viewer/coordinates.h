// Which diff panel a screen column falls in.
#pragma once

#include <cstdint>
#include <optional>

#include "viewer/search.h"

namespace ombrel_cli {

// The screen columns of the two diff panels; a width of 0 means the panel
// is not shown.
struct PanelLayout {
  uint16_t old_x = 0;
  uint16_t old_width = 0;
  uint16_t new_x = 0;
  uint16_t new_width = 0;
  std::optional<Side> fullscreen;

  // The panel under column x, if any.
  std::optional<Side> panel_at_x(uint16_t x) const;
};

}  // namespace ombrel_cli
