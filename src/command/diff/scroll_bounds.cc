/*
 * Caps the sideways scroll offsets of the diff panels and the sidebar at what their widest content
 * needs, and builds a pull-request file link. Both clamps only ever lower the stored offset, so
 * they can run after every resize or file change.
 */
#include "command/diff/scroll_bounds.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/saturating.h"
#include "base/sha256.h"
#include "base/utf8_count.h"
#include "command/diff/render/diff_view.h"

namespace ombrel_cli {

void clamp_h_scroll(AppState& state, uint16_t width) {
  std::size_t largest = 0;
  if (!state.wrap_lines && !state.files.empty() && !state.file().is_binary) {
    const std::size_t avail = state.show_sidebar ? saturating_sub(width, render::sidebar_width(width)) : width;
    const FileDiff& f = state.file();
    std::size_t left = 0;
    std::size_t right = 0;
    // A file with only new or only old content shows one panel, given the whole width less 2.
    if (f.old_content.empty() && !f.new_content.empty()) {
      right = saturating_sub(avail, 2);
    } else if (f.new_content.empty() && !f.old_content.empty()) {
      left = saturating_sub(avail, 2);
    } else if (state.fullscreen == Side::Old) {
      left = saturating_sub(avail, 2);
    } else if (state.fullscreen == Side::New) {
      right = saturating_sub(avail, 2);
    } else {
      // Split view: a width of 81 gives left 40-1=39 and right 41-1=40, with the odd column going
      // right.
      left = saturating_sub(avail / 2, 1);
      right = saturating_sub(avail - avail / 2, 1);
    }
    std::size_t longest_old = 0;
    std::size_t longest_new = 0;
    for (const DiffLine& row : state.current_rows()) {
      if (row.old_line) longest_old = std::max(longest_old, count_lead_bytes(row.old_line->text));
      if (row.new_line) longest_new = std::max(longest_new, count_lead_bytes(row.new_line->text));
    }
    // The bound is the longest line plus gutter columns minus the panel width. A 100-long old line
    // in a 39-wide panel allows 100+6-39=67, and a hidden panel contributes 0.
    const std::size_t left_bound = left == 0 ? 0 : saturating_sub(longest_old + 6, left);
    const std::size_t right_bound = right == 0 ? 0 : saturating_sub(longest_new + (left > 0 ? 5 : 6), right);
    // Capped so the value fits the uint16_t h_scroll.
    largest = std::min<std::size_t>(std::max(left_bound, right_bound), 65535);
  }
  if (state.h_scroll > largest) state.h_scroll = static_cast<uint16_t>(largest);
}

void clamp_sidebar_h_scroll(AppState& state, uint16_t width) {
  std::size_t largest = 0;
  if (state.show_sidebar && !state.sidebar_items.empty()) {
    std::size_t widest = 0;
    for (const SidebarItem& item : state.sidebar_items) {
      std::visit([&](const auto& i) { widest = std::max<std::size_t>(widest, 2 * i.depth + count_lead_bytes(i.name) + 4); },
                 item);
    }
    // A row needs two columns per depth, plus its name and 4 more, measured against the sidebar
    // width less 1.
    largest = std::min<std::size_t>(saturating_sub(widest, render::sidebar_width(width) - 1u), 65535);
  }
  if (state.sidebar_h_scroll > largest) state.sidebar_h_scroll = static_cast<uint16_t>(largest);
}

std::string pull_request_file_url(const PrInfo& pr, std::string_view path) {
  std::string_view web = pr.web_url;
  while (web.ends_with('/')) web.remove_suffix(1);
  // The hex sha256 of the path forms the anchor; trailing slashes were removed so none doubles
  // before the owner.
  return fmt::format("{}/{}/{}/pulls/{}/files#diff-{}", web, pr.owner, pr.repo, pr.number, sha256_hex(path));
}

}  // namespace ombrel_cli
