/*
 * Sizes and places the boxed dialogs and the pieces inside them, as plain arithmetic on the
 * arguments with no drawing. dialog_box picks a width and height for each dialog kind and centres
 * the box, using message_lines to count a confirmation's rows. scroll_thumb places the thumb of
 * the keybindings scroll bar. split_annotation_preview and annotation_row_widths work as a pair:
 * the widths are computed from the byte length of the time that the split produces.
 */
#include "viewer/render/modal_layout.h"

#include <algorithm>

namespace ombrel_cli {
namespace {

// Subtracts but stops at 0, then caps at 65535. For example, sub(3, 4) is 0, so a screen 3 wide
// gives a box 0 wide instead of a wrapped-around width.
uint16_t sub(unsigned a, unsigned b) { return static_cast<uint16_t>(std::min(a > b ? a - b : 0u, 65535u)); }

}  // namespace

std::vector<std::string_view> message_lines(std::string_view message) {
  std::vector<std::string_view> out;
  while (!message.empty()) {
    const std::size_t lf = message.find('\n');
    std::string_view line = message.substr(0, lf);
    // The carriage return is dropped only when a line feed follows it. "one\r\n" gives {"one"},
    // while a final "\r" with no line feed after it is kept.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // A final line feed leaves the message empty, so the loop ends without adding an empty line.
    // "one\n\ntwo" gives three lines, the middle one empty.
    if (lf == std::string_view::npos) break;
    message.remove_prefix(lf + 1);
  }
  return out;
}

term::Rect dialog_box(const Modal& modal, uint16_t width, uint16_t height) {
  const unsigned p80 = static_cast<unsigned>(height) * 80 / 100;
  unsigned w = 0;
  unsigned h = 0;
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, KeybindingsDialog>) {
          w = std::min<unsigned>(sub(width, 4), 60);
          h = std::max<unsigned>(std::min<unsigned>(p80, d.total_lines + 4u), 5);
        } else if constexpr (std::is_same_v<T, FilePickerDialog>) {
          w = std::min<unsigned>(sub(width, 4), 80);
          // For example, 40 listed rows on an 80 x 24 screen give min(40, 15) + 5 = 20. That is
          // capped by p80 = 19, so the box is 76 x 19 at (2, 2).
          h = std::max<unsigned>(std::min<unsigned>(p80, static_cast<unsigned>(std::min<std::size_t>(d.filtered.size(), 15)) + 5), 8);
        } else if constexpr (std::is_same_v<T, AnnotationsDialog>) {
          const unsigned e = d.export_input ? 2 : 0;
          w = std::min<unsigned>(sub(width, 4), 100);
          h = std::max<unsigned>(
              std::min<unsigned>(p80, static_cast<unsigned>(std::min<std::size_t>(d.previews.size(), 12)) + 4 + e), 8);
        } else if constexpr (std::is_same_v<T, ConfirmDialog>) {
          w = std::min<unsigned>(sub(width, 4), 80);
          h = std::max<unsigned>(std::min<unsigned>(p80, static_cast<unsigned>(message_lines(d.message).size()) + 5), 6);
        } else {
          w = width;
          h = height;
        }
      },
      modal.dialog);
  return term::Rect{static_cast<uint16_t>(sub(width, w) / 2),
                    static_cast<uint16_t>(sub(height, h) / 2), static_cast<uint16_t>(std::min(w, 65535u)),
                    static_cast<uint16_t>(std::min(h, 65535u))};
}

ScrollThumb scroll_thumb(uint16_t rows, uint16_t total, uint16_t scroll) {
  const unsigned t = rows;
  // When every line fits, no bar is needed and the thumb is empty.
  if (t == 0 || total <= t) return {};
  const unsigned m = total - t - 1u;
  const unsigned p = std::min<unsigned>(scroll, m);
  const unsigned d = m + t;
  // For example, 10 rows over 30 lines give M = 19, D = 29 and a length of (100 + 14) / 29 = 3. At
  // scroll 19 the start is (190 + 14) / 29 = 7, which equals T - length.
  const unsigned length = std::max(1u, std::min(t, (t * t + d / 2) / d));
  const unsigned start = std::min((p * t + d / 2) / d, t - length);
  return {static_cast<uint16_t>(start), static_cast<uint16_t>(length)};
}

AnnotationRowParts split_annotation_preview(std::string_view preview) {
  AnnotationRowParts p;
  const std::size_t first = preview.find(" | ");
  if (first == std::string_view::npos) {
    p.location = preview;
    return p;
  }
  p.location = preview.substr(0, first);
  const std::string_view rest = preview.substr(first + 3);
  const std::size_t second = rest.find(" | ");
  if (second == std::string_view::npos) {
    p.text = rest;
    return p;
  }
  p.text = rest.substr(0, second);
  p.time = rest.substr(second + 3);
  return p;
}

AnnotationRowWidths annotation_row_widths(std::size_t width, std::size_t time_bytes) {
  const std::size_t avail = width > time_bytes + 6 ? width - (time_bytes + 6) : 0;
  // For example, width 30 with a 5-byte time gives avail 19. max(8, 20) = 20, but avail - 20 stops
  // at 0, so the location gets 0 columns and the text all 19.
  const std::size_t location = std::min(std::max<std::size_t>(avail * 45 / 100, 20), avail > 20 ? avail - 20 : 0);
  return {location, avail - location};
}

}  // namespace ombrel_cli
