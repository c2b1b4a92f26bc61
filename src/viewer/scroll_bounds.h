// How far the diff panels and the sidebar may scroll sideways.
#pragma once

#include <cstdint>

#include "viewer/state.h"

namespace ombrel_cli {

// Lowers h_scroll to what the longest line of the current file needs in
// its panel at terminal width `width`; 0 when wrapping, without files or
// for a binary file. Never raises it.
void clamp_h_scroll(AppState& state, uint16_t width);
// The same for sidebar_h_scroll and the widest sidebar row.
void clamp_sidebar_h_scroll(AppState& state, uint16_t width);

}  // namespace ombrel_cli
