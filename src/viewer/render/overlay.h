// The boxes drawn between diff rows: a note with its time, and the inline
// editor with its key hint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "term/buffer.h"
#include "term/layout.h"
#include "term/style.h"
#include "viewer/annotation.h"
#include "viewer/frame_layout.h"

namespace ombrel_cli::render {

// Screen lines reserved for one box, over which the box is drawn.
struct OverlaySlot {
  std::variant<const Annotation*, AnnotationEditor*> content;

  static OverlaySlot annotation(const Annotation& a) { return OverlaySlot{&a}; }
  static OverlaySlot editor(AnnotationEditor& e) { return OverlaySlot{&e}; }

  // A note: its lines (as a line iterator counts them) + 2; the editor: its
  // lines, at least 3, + 3.
  std::size_t height() const;
  const AnnotationTarget& target() const;
};

// Lines of `text` as a line iterator counts them: pieces between line
// feeds, no empty piece after a final one, none for the empty text.
std::size_t text_line_count(std::string_view text);

struct OverlayPlacement {
  std::size_t position = 0;  // first reserved line in the panel's list
  uint16_t x = 0;            // the box's first column
  uint16_t y = 0;            // screen row of the panel's line 0
  uint16_t width = 0;
  term::Rect clip;  // the box never reaches below its bottom
  term::Color background;
  bool marker_outside = false;  // the divider carries the marker instead
};

// Draws one box; a note's rectangle is added to `hits`, the editor's
// stored in `editor_area`.
void render_overlay_slot(term::Buffer& buf, const OverlayPlacement& at, const OverlaySlot& slot,
                         std::vector<AnnotationHitArea>& hits, std::optional<term::Rect>& editor_area);

}  // namespace ombrel_cli::render
