// Where one drawn frame of the viewer put what the mouse aims at. Drawing
// returns it as a value; the loop keeps the last one and hands it to the
// mouse, so the model never holds screen positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "term/layout.h"

namespace ombrel_cli {

// A box drawn below diff row `position` (counted from the first row shown)
// taking `height` screen lines.
struct OverlayGap {
  std::size_t position = 0;
  std::size_t height = 0;
  friend bool operator==(const OverlayGap&, const OverlayGap&) = default;
};

// The screen rectangle of the note box with id `id`.
struct AnnotationHitArea {
  std::uint64_t id = 0;
  term::Rect area;
  friend bool operator==(const AnnotationHitArea&, const AnnotationHitArea&) = default;
};

struct FrameLayout {
  // The boxes between diff rows, in row order.
  std::vector<OverlayGap> overlay_gaps;
  // The note boxes in drawing order.
  std::vector<AnnotationHitArea> annotation_hit_areas;
  // The lines above the first diff row: scope lines and file-level boxes.
  std::size_t context_rows = 0;
  // The inline editor's box, when it was drawn.
  std::optional<term::Rect> editor_area;
  // The model's cache generation (AppState::cache_generation) the frame
  // was drawn from: once the rows are dropped the layout describes rows
  // that are gone.
  std::uint64_t cache_generation = 0;
};

// The diff row (counted from the first shown) under a line counted from the
// top of the diff rows, when boxes of `height` lines follow the rows at
// their positions; none inside a box.
std::optional<std::size_t> adjust_for_overlay_gaps(std::span<const OverlayGap> gaps, std::size_t row);

// The id of the first box (in drawing order) holding the cell; boxes of
// no width or height hold none.
std::optional<std::uint64_t> annotation_at(std::span<const AnnotationHitArea> boxes, uint16_t column, uint16_t row);

}  // namespace ombrel_cli
