// The file tree beside the diff panels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "term/buffer.h"
#include "term/layout.h"
#include "viewer/file_tree.h"

namespace ombrel_cli::render {

// What the tree shows, borrowed from the viewer for one frame.
struct SidebarInput {
  std::span<const SidebarItem> items;
  std::span<const std::size_t> visible;  // indices into items, in display order
  const std::set<std::string>* collapsed_dirs = nullptr;
  const std::set<std::size_t>* viewed_files = nullptr;
  std::size_t current_file = 0;
  std::size_t selected_row = 0;  // position in visible
  std::size_t scroll = 0;        // visible rows above the window
  uint16_t h_scroll = 0;
  bool focused = false;
  std::size_t file_count = 0;
  std::size_t total_added = 0;
  std::size_t total_removed = 0;
};

// Draws the tree into `area`: a block bordered on the top, left and bottom
// (the diff panel's border is the divider) titled " [1] Files · {files}
// +{added} -{removed} ", then one row per visible item from `scroll`: two
// spaces per depth, "✓ " for a viewed file (or a directory whose files are
// all viewed), the status letter or the fold arrow (▶ folded, ▼ open, a
// space for a directory without files) and the name. The selected row is
// in selection colours (on the border colour without the focus); the
// current file's name is highlighted and viewed rows marked.
void render_sidebar(term::Buffer& buf, const term::Rect& area, const SidebarInput& in);

}  // namespace ombrel_cli::render
