// The file tree beside the diff panels.
#pragma once

#include "command/diff/state.h"
#include "term/buffer.h"
#include "term/layout.h"

namespace ombrel_cli::render {

// Draws the visible sidebar rows of `state` inside `area`, in a block
// bordered on the top, left and bottom only (the diff panel's left border
// is the divider): two spaces of indent per depth, directory rows marked
// open or folded, file rows in their status colour, the highlighted row and
// viewed marks shown. `has_focus`: the sidebar has the keyboard.
void render_sidebar(term::Buffer& buf, const term::Rect& area, const AppState& state, bool has_focus);

}  // namespace ombrel_cli::render
