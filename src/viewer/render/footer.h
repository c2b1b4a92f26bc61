// The status line at the bottom of the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ombrel/pr/pr_lookup.h"
#include "term/buffer.h"
#include "term/layout.h"
#include "viewer/search.h"
#include "viewer/watcher.h"

namespace ombrel_cli::render {

// What the footer shows, borrowed from the viewer for one frame.
struct FooterContext {
  std::optional<std::size_t> current_hunk;
  std::string_view path;
  std::string_view label;  // what is reviewed without a pull request
  const std::set<std::size_t>* viewed_files = nullptr;
  const SearchState* search = nullptr;
  const PrInfo* pull_request = nullptr;
  std::size_t file_index = 0;
  std::size_t added_lines = 0;
  std::size_t removed_lines = 0;
  std::size_t hunk_count = 0;
  uint16_t width = 0;  // of the whole viewer: sets the path's budget
  bool watching = false;
  std::string_view watch_off_notice;  // why watch mode, asked for, is off; empty: nothing said
};

// Draws the one-row `area`. While the in-file search takes input it is the
// prompt "/{query}_". Otherwise, from the left: the pull request's branch
// badges or the label's badge, the path (shortened to min(width - 60, 50)
// bytes, min(width - 80, 40) with a search query), " ✓" when viewed, the
// line counts (not with a search query) and " watching" (or, when watch
// mode could not start, " " and its notice); right-aligned
// when there is room, the search position "[i/n] /{query}  n/N navigate"
// or the hunk position "(i/n hunks)  ? help".
// The notice of watch mode left off for want of a thread.
inline constexpr std::string_view kWatchThreadFailed = "watch mode off: could not start a thread";
// The notice of watch mode left off for want of a descriptor (inotify's, or
// its thread's pipe), the system's text after it:
// "watch mode off: could not watch files: Too many open files".
inline constexpr std::string_view kWatchFilesFailed = "watch mode off: could not watch files: ";

// What the status line says of watch mode that could not start: one of the
// notices above, or nothing when a watch or the current directory could not
// be had (watch mode is then simply off).
std::string watch_off_notice(const WatchSetupError& failure);

void render_footer(term::Buffer& buf, const term::Rect& area, const FooterContext& ctx);

}  // namespace ombrel_cli::render
