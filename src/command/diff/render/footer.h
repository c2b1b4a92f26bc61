// The status line at the bottom of the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "command/diff/pr_lookup.h"
#include "command/diff/search.h"
#include "term/buffer.h"
#include "term/layout.h"

namespace ombrel_cli::render {

// What the footer shows, borrowed from the state for one frame.
struct FooterInfo {
  std::optional<std::size_t> current_hunk;
  std::string_view path;
  std::string_view review_label;
  const std::set<std::size_t>* viewed_files = nullptr;
  const SearchState* search = nullptr;
  const PrInfo* pr = nullptr;
  std::size_t current_file = 0;
  std::size_t added_rows = 0;
  std::size_t removed_rows = 0;
  std::size_t hunk_count = 0;
  uint16_t terminal_width = 0;
  bool watching = false;
};

// Draws the status line into the one-row `area`.
void render_footer(term::Buffer& buf, const term::Rect& area, const FooterInfo& info);

}  // namespace ombrel_cli::render
