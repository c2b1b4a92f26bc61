/*
 * Runs a full-screen list picker. run_fuzzy_picker enters the alternate screen, reads events and
 * hands each key to a Picker, which keeps the filter text, the positions of matching labels and
 * the current and top rows. A key that does not end the picker, and each resize, leads to a redraw
 * through paint and cursor_column; timeouts and other events draw nothing. An outcome from handle
 * leaves the screen before the result is returned.
 */
#include "term/fuzzy_picker.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "display/display_text.h"
#include "term/event_reader.h"
#include "term/line_input.h"
#include "term/prompt.h"
#include "term/screen.h"

namespace ombrel_cli::term {
namespace {

// Rows above the list: the prompt, the count, the header.
constexpr uint16_t kTopRows = 3;

// `label` cut to `width` columns, ending in `ellipsis` when cut.
std::string fitted(std::string_view label, size_t width, std::string_view ellipsis) {
  if (display_width(label) <= width) return std::string(label);
  // room is the columns left for the label before the ellipsis: width 10 with ".." leaves 8, and a
  // width no wider than the ellipsis leaves 0.
  const size_t room = width > display_width(ellipsis) ? width - display_width(ellipsis) : 0;
  // One column above room is asked for, because the "…" that truncate_text ends a cut in is
  // removed again below.
  std::string cut = truncate_text(label, room + 1);
  // truncate_text ends a cut text in "…"; ours ends in `ellipsis`.
  if (cut.ends_with("…")) cut.resize(cut.size() - std::string_view("…").size());
  return cut + std::string(ellipsis);
}

// Holds the picker's state between keys: shown_ holds positions in labels_ of the matching labels
// in filter_options' order, and current_ and top_ index into shown_.
class Picker {
 public:
  Picker(const std::vector<std::string>& labels, const PickerTexts& texts)
      : labels_(labels), texts_(texts), shown_(filter_options(labels, "")) {}

  void paint(Buffer& buf) {
    const Rect area = buf.area();
    const Style accent = Style::fg_only(ansi::kCyan);
    const Style muted = Style::fg_only(ansi::kDarkGray);
    const uint16_t x = buf.set_string(0, 0, texts_.prompt, accent);
    buf.set_string(x, 0, query_.text(), Style{});
    if (area.height > 1) buf.set_string(2, 1, fmt::format("{}/{}", shown_.size(), labels_.size()), muted);
    if (area.height > 2) buf.set_string(0, 2, texts_.header, muted);
    const size_t rows = area.height > kTopRows ? area.height - kTopRows : 0;
    if (rows == 0) return;
    // Scrolls so that the current row is on screen: with 5 list rows, top_ 0 and current_ 7, top_
    // becomes 3 and rows 3 to 7 show.
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + rows) top_ = current_ - rows + 1;
    // The gutter is the pointer, a space, the marker's width and a space; labels are fitted to
    // what is left.
    const size_t gutter = display_width(texts_.pointer) + 1 + display_width(texts_.marker) + 1;
    const size_t width = area.width > gutter ? area.width - gutter : 0;
    for (size_t i = top_; i < shown_.size() && i < top_ + rows; ++i) {
      const auto y = static_cast<uint16_t>(kTopRows + (i - top_));
      const bool current = i == current_;
      uint16_t col = 0;
      if (current) buf.set_style(Rect{0, y, area.width, 1}, Style{}.with(kBold));
      // Rows other than the current one get spaces as wide as the pointer, so that all labels
      // start in one column.
      col = buf.set_string(col, y, current ? texts_.pointer : std::string(display_width(texts_.pointer), ' '), accent);
      col = buf.set_string(col + 1, y, std::string(display_width(texts_.marker), ' '), accent);
      buf.set_string(col + 1, y, fitted(labels_[shown_[i]], width, texts_.ellipsis),
                     current ? Style{}.with(kBold) : Style{});
    }
  }

  // Where the cursor stands in the filter, on the first row.
  uint16_t cursor_column(uint16_t width) const {
    const size_t column = display_width(texts_.prompt) + query_.cursor_column();
    // Kept within the last column, or 0 when the screen has no width.
    return static_cast<uint16_t>(std::min<size_t>(column, width > 0 ? width - 1 : 0));
  }

  // Applies one key; an outcome ends the picker.
  std::optional<PickerResult> handle(const KeyEvent& key, size_t page) {
    // Checked before the query sees the key.
    if (key.is(U'c', kControl)) return PickerResult{PickerResult::Outcome::Interrupted, {}};
    if (key.is(KeyCode::Esc)) return PickerResult{PickerResult::Outcome::Cancelled, {}};
    if (key.is(KeyCode::Enter)) {
      PickerResult result{PickerResult::Outcome::Accepted, {}};
      // With no label matching, Accepted comes back with nothing chosen.
      if (current_ < shown_.size()) result.chosen.push_back(shown_[current_]);
      return result;
    }
    // last is 0 on an empty list, so Down and PageDown keep current_ at 0 there.
    const size_t last = shown_.empty() ? 0 : shown_.size() - 1;
    if (key.code == KeyCode::Up) {
      current_ = current_ == 0 ? 0 : current_ - 1;
    } else if (key.code == KeyCode::Down) {
      current_ = std::min(current_ + 1, last);
    } else if (key.code == KeyCode::PageUp) {
      current_ = current_ > page ? current_ - page : 0;
    } else if (key.code == KeyCode::PageDown) {
      current_ = std::min(current_ + page, last);
    } else {
      const std::string before = query_.text();
      // Only a change of the text refilters; a key that just moves the query's cursor keeps the
      // selection. A new filter starts again at the first match.
      if (query_.handle_key(key) && query_.text() != before) {
        shown_ = filter_options(labels_, query_.text());
        current_ = 0;
        top_ = 0;
      }
    }
    return std::nullopt;
  }

 private:
  // Both references are kept, so the labels and texts must outlive the Picker.
  const std::vector<std::string>& labels_;
  const PickerTexts& texts_;
  LineInput query_;
  std::vector<size_t> shown_;
  size_t current_ = 0, top_ = 0;
};

}  // namespace

std::expected<PickerResult, IoError> run_fuzzy_picker(const std::vector<std::string>& labels,
                                                      const PickerTexts& texts) {
  auto screen = Screen::enter(ScreenModes{.alternate_screen = true, .mouse = false, .keyboard_enhancement = true});
  if (!screen) return std::unexpected(screen.error());
  Screen& s = **screen;
  // Made after the screen, on its input descriptor, so it is destroyed before the screen.
  EventReader events(s.input_fd());
  Picker picker(labels, texts);
  const auto draw = [&]() -> std::expected<void, IoError> {
    s.set_cursor(std::pair<uint16_t, uint16_t>{picker.cursor_column(s.size().columns), 0});
    return s.draw([&](Buffer& buf) { picker.paint(buf); });
  };
  if (auto drawn = draw(); !drawn) return std::unexpected(drawn.error());
  while (true) {
    // A timeout gives no event and leads to no redraw.
    auto e = events.poll(std::chrono::milliseconds(1000));
    if (!e) return std::unexpected(e.error());
    if (!*e) continue;
    if (const auto* key = std::get_if<KeyEvent>(&**e)) {
      // Keyboard enhancement is asked for, so releases may arrive as key events; they are ignored.
      if (key->kind == KeyKind::Release) continue;
      // A page is the number of list rows, or 1 when the screen has no room below the top rows.
      const size_t page = s.size().rows > kTopRows ? s.size().rows - kTopRows : 1;
      if (auto outcome = picker.handle(*key, page)) {
        // The screen is left before the result goes back; if leaving fails, that error is returned
        // instead of the outcome.
        if (auto left = s.leave(); !left) return std::unexpected(left.error());
        return std::move(*outcome);
      }
    } else if (!std::holds_alternative<ResizeEvent>(**e)) {
      continue;
    }
    if (auto drawn = draw(); !drawn) return std::unexpected(drawn.error());
  }
}

}  // namespace ombrel_cli::term
