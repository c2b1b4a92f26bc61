/*
 * Builds and drives the viewer's only kind of dialog, a confirmation box. confirm wraps a message,
 * handle_input maps a key to Close or Confirm, and render draws the message centred over what is
 * already in the buffer. Nothing but the message is kept between calls.
 */
#include "command/diff/modal.h"

#include <algorithm>

#include "command/diff/theme.h"
#include "term/widgets.h"

namespace ombrel_cli {

Modal Modal::confirm(std::string message) { return Modal(ConfirmDialog{std::move(message)}); }

std::optional<ModalResult> Modal::handle_input(const term::KeyEvent& key, uint16_t /*terminal_height*/) {
  // The confirm dialog is the only one so far.
  if (key.is(term::KeyCode::Enter)) return modal_result::Confirm{};
  if (key.is(U'q') || key.is(term::KeyCode::Esc) || key.is(U'c', term::kControl)) return modal_result::Close{};
  return std::nullopt;
}

void Modal::render(term::Buffer& buf, const term::Rect& screen) const {
  const Theme& t = theme::get();
  // Dialog has ConfirmDialog as its only alternative, so this std::get cannot throw.
  const auto& dialog = std::get<ConfirmDialog>(dialog_);
  std::vector<term::Line> lines;
  std::size_t start = 0;
  // Splits on line feeds, and the <= lets a trailing line feed give an empty last line: "a" plus a
  // line feed gives "a" and then "", and an empty message gives one empty line.
  while (start <= dialog.message.size()) {
    const std::size_t lf = dialog.message.find('\n', start);
    const std::size_t end = lf == std::string::npos ? dialog.message.size() : lf;
    lines.push_back(term::Line::raw(dialog.message.substr(start, end - start), term::Style::fg_only(t.text_primary)));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  lines.push_back(term::Line::raw(""));
  lines.push_back(term::Line::raw("Enter confirm . Esc cancel", term::Style::fg_only(t.text_muted)));
  std::size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, l.width());
  // Content size plus border room, clamped to the screen so the centring subtraction below cannot
  // underflow: a one-line message and the 26-column hint on an 80x24 screen give 30x5, placed at
  // column 25, row 9.
  const uint16_t w = static_cast<uint16_t>(std::min<std::size_t>(widest + 4, screen.width));
  const uint16_t h = static_cast<uint16_t>(std::min<std::size_t>(lines.size() + 2, screen.height));
  const term::Rect area{static_cast<uint16_t>(screen.x + (screen.width - w) / 2),
                        static_cast<uint16_t>(screen.y + (screen.height - h) / 2), w, h};
  term::clear_area(buf, area);
  term::Block block;
  block.borders = term::kAllBorders;
  block.border_type = term::BorderType::Rounded;
  block.border_style = term::Style::fg_only(t.border_focused);
  block.title = term::Line::raw(" Send annotations ", term::Style::fg_only(t.border_focused));
  term::Paragraph p;
  p.lines = std::move(lines);
  p.block = block;
  p.style.bg = t.background;
  p.render(buf, term::Rect{area.x, area.y, area.width, area.height}.inner(0, 0));
}

}  // namespace ombrel_cli
