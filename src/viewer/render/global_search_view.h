// The search over all files, drawn over the whole screen: the query and the
// ranked results on the left, the selected line in its file on the right.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "term/buffer.h"
#include "term/layout.h"
#include "term/style.h"
#include "viewer/global_search.h"

namespace ombrel_cli::render {

// What the result list shows when the search's lines could not start
// being made (no thread for them).
inline constexpr std::string_view kSearchNotStarted = "  search unavailable: could not start a thread";

// The results on the left (the query, a rule, the ranked hits, or
// kSearchNotStarted), the selected hit's preview on the right.
void render_global_search(term::Buffer& buf, const term::Rect& area, std::string_view title,
                          const GlobalSearchState& state);

// One line of the preview: a side of a side-by-side row.
struct PreviewRowMeta {
  std::size_t row = 0;
  bool new_side = false;
  bool is_target = false;
  friend bool operator==(const PreviewRowMeta&, const PreviewRowMeta&) = default;
};

// A file's rows in unified order: removed and old sides where they stand,
// the new sides of added and changed rows held back until the next
// unchanged row (or the end); the target is (target_row, target_side).
std::vector<PreviewRowMeta> preview_lines(std::span<const DiffLine> rows, std::size_t target_row, Side target_side);

// The background behind the target line: an RGB colour 18 brighter per
// channel (at most 255), any other colour a fixed grey of the mode.
term::Color lighten_for_target(const term::Color& c, bool dark);

}  // namespace ombrel_cli::render
