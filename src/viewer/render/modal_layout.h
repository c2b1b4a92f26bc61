// The arithmetic of the boxed dialogs: where a box goes, the keybindings
// scroll bar, and how an annotation row shares its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "term/layout.h"
#include "viewer/modal.h"

namespace ombrel_cli {

// The box of a dialog on a W x H screen, from its top-left corner. With
// p80 = H * 80 / 100 (every difference stopping at 0):
//   keybindings  min(W - 4, 60)  x max(min(p80, total lines + 4), 5)
//   file picker  min(W - 4, 80)  x max(min(p80, min(n, 15) + 5), 8), n rows listed
//   annotations  min(W - 4, 100) x max(min(p80, min(n, 12) + 4 + e), 8), e = 2 with the prompt
//   confirm      min(W - 4, 80)  x max(min(p80, message lines + 5), 6)
// centred (rounded down). The search over all files takes the screen.
term::Rect dialog_box(const Modal& modal, uint16_t width, uint16_t height);

// The lines of a message: split at line feeds (a final one adds no line,
// a carriage return before one is dropped); none for an empty message.
std::vector<std::string_view> message_lines(std::string_view message);

// The thumb of a scroll bar T rows high over `total` lines scrolled by
// `scroll` (total > T): N = total - T, M = N - 1, P = min(scroll, M),
// D = M + T, length max(1, min(T, (T*T + D/2) / D)), first row
// min((P*T + D/2) / D, T - length).
struct ScrollThumb {
  uint16_t start = 0;
  uint16_t length = 0;
  friend bool operator==(const ScrollThumb&, const ScrollThumb&) = default;
};
ScrollThumb scroll_thumb(uint16_t rows, uint16_t total, uint16_t scroll);

// An annotation preview split at its first two " | ": location, text and
// time (a missing part is empty).
struct AnnotationRowParts {
  std::string_view location;
  std::string_view text;
  std::string_view time;
};
AnnotationRowParts split_annotation_preview(std::string_view preview);

// The widths of the location and the text in a row `width` columns wide
// whose time takes `time_bytes`: avail = width - (time_bytes + 6),
// location min(max(avail * 45 / 100, 20), avail - 20), text the rest.
struct AnnotationRowWidths {
  std::size_t location = 0;
  std::size_t text = 0;
  friend bool operator==(const AnnotationRowWidths&, const AnnotationRowWidths&) = default;
};
AnnotationRowWidths annotation_row_widths(std::size_t width, std::size_t time_bytes);

}  // namespace ombrel_cli
