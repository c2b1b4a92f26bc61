/*
 * Builds the viewer's modal dialogs and handles their key presses. A Modal holds one dialog in a
 * variant. handle_input first lets Esc, q or Control-C close the keybindings and confirm dialogs,
 * then dispatches to a per-dialog handler. Each handler edits its dialog's own state and returns a
 * ModalResult only when the caller must act, such as closing or jumping. The file picker refilters
 * through update_filtered_indices after every query edit, and keybindings scroll limits come from
 * keybindings_page.
 */
#include "command/diff/render/modal.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/unicode_space.h"
#include "base/utf8.h"
#include "command/diff/text_edit.h"

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// True when any bit of mod is set, so passing two flags tests for either one.
bool has(const KeyEvent& key, uint8_t mod) { return (key.modifiers & mod) != 0; }
// The character `c`, whatever the modifiers.
bool letter(const KeyEvent& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }
bool control(const KeyEvent& key, char32_t c) { return letter(key, c) && has(key, term::kControl); }
// A character typed as text: no Control, no Alt.
bool typed(const KeyEvent& key) { return key.code == KeyCode::Char && !has(key, term::kControl | term::kAlt); }

void pop_last_char(std::string& text) {
  // Removes one whole UTF-8 character from the end, however many bytes it takes.
  if (!text.empty()) text.resize(text.size() - decode_utf8_before(text, text.size()).length);
}

std::optional<ModalResult> keybindings_key(KeybindingsDialog& d, const KeyEvent& key, uint16_t rows) {
  // Down, G and Control-D clamp at page.max_scroll; Up and Control-U stop at zero through the
  // saturating subtraction.
  const KeybindingsPage page = keybindings_page(rows, d.total_lines);
  if (key.code == KeyCode::Enter) return modal_result::Close{};
  if (key.code == KeyCode::Up || letter(key, U'k')) {
    d.scroll = term::sat_sub(d.scroll, 1);
  } else if (key.code == KeyCode::Down || letter(key, U'j')) {
    d.scroll = std::min<uint16_t>(term::sat_add(d.scroll, 1), page.max_scroll);
  } else if (letter(key, U'g')) {
    d.scroll = 0;
  } else if (letter(key, U'G')) {
    d.scroll = page.max_scroll;
  } else if (control(key, U'd')) {
    d.scroll = std::min<uint16_t>(term::sat_add(d.scroll, page.half), page.max_scroll);
  } else if (control(key, U'u')) {
    d.scroll = term::sat_sub(d.scroll, page.half);
  }
  return std::nullopt;
}

std::optional<ModalResult> file_picker_key(FilePickerDialog& d, const KeyEvent& key) {
  if (key.code == KeyCode::Esc || control(key, U'c')) return modal_result::Close{};
  // Enter with no matching file just closes, like Esc.
  if (key.code == KeyCode::Enter) {
    if (d.selected < d.filtered.size()) {
      const FilePickerItem& item = d.items[d.filtered[d.selected]];
      return modal_result::JumpToFile{item.file_index, item.path};
    }
    return modal_result::Close{};
  }
  if (key.code == KeyCode::Up || control(key, U'k') || control(key, U'p')) {
    if (d.selected > 0) --d.selected;
    return std::nullopt;
  }
  if (key.code == KeyCode::Down || control(key, U'j') || control(key, U'n')) {
    if (d.selected + 1 < d.filtered.size()) ++d.selected;
    return std::nullopt;
  }
  if (key.code == KeyCode::Backspace) {
    if (has(key, term::kAlt)) {
      erase_word_backward(d.query);
    } else {
      pop_last_char(d.query);
    }
  } else if (control(key, U'w')) {
    erase_word_backward(d.query);
  } else if (typed(key)) {
    append_utf8(d.query, key.ch);
  } else {
    // Keys that are neither movement nor editing leave the query and the filter as they are.
    return std::nullopt;
  }
  // Refiltering may shrink the match list, and the selection is clamped there.
  Modal::update_filtered_indices(d.items, d.query, d.filtered, d.selected);
  return std::nullopt;
}

std::optional<ModalResult> export_prompt_key(AnnotationsDialog& d, const KeyEvent& key) {
  // Only called while export_input holds a value, which annotations_key checks first.
  std::string& input = *d.export_input;
  if (key.code == KeyCode::Esc) {
    // Esc leaves the prompt and returns to the list without closing the dialog.
    d.export_input.reset();
    d.error.reset();
    return std::nullopt;
  }
  if (key.code == KeyCode::Enter) {
    const std::string_view path = trim(input);
    if (path.empty()) {
      d.error = "Path cannot be empty";
    } else if (path.find("..") != std::string_view::npos) {
      d.error = "Path cannot contain '..'";
    } else {
      d.error.reset();
      return modal_result::ExportAnnotations{std::string(path)};
    }
    return std::nullopt;
  }
  if (key.code == KeyCode::Backspace) {
    if (has(key, term::kAlt)) {
      erase_word_backward(input);
    } else {
      pop_last_char(input);
    }
  } else if (control(key, U'w')) {
    erase_word_backward(input);
  } else if (typed(key)) {
    append_utf8(input, key.ch);
  } else {
    return std::nullopt;
  }
  // Any edit clears the last validation error.
  d.error.reset();
  return std::nullopt;
}

std::optional<ModalResult> annotations_key(AnnotationsDialog& d, const KeyEvent& key) {
  if (d.export_input) return export_prompt_key(d, key);
  if (key.code == KeyCode::Esc || letter(key, U'q') || control(key, U'c')) return modal_result::Close{};
  const bool in_range = d.selected < d.annotations.size();
  // id is read only when in_range holds, so the 0 is never returned for an empty list.
  const std::uint64_t id = in_range ? d.annotations[d.selected].id : 0;
  if (key.code == KeyCode::Enter) {
    if (in_range) return modal_result::JumpToAnnotation{id};
  } else if (letter(key, U'e')) {
    if (in_range) return modal_result::EditAnnotation{id};
  } else if (letter(key, U'd')) {
    if (in_range) return modal_result::DeleteAnnotation{id};
  } else if (letter(key, U'y')) {
    return modal_result::CopyAnnotations{};
  } else if (letter(key, U'o')) {
    // Opens the export prompt prefilled with a default file name; later keys go to
    // export_prompt_key.
    d.export_input = "annotations.txt";
  } else if (key.code == KeyCode::Up || letter(key, U'k')) {
    if (d.selected > 0) --d.selected;
  } else if (key.code == KeyCode::Down || letter(key, U'j')) {
    if (d.selected + 1 < d.previews.size()) ++d.selected;
  }
  return std::nullopt;
}

std::optional<ModalResult> global_search_key(GlobalSearchState& s, const KeyEvent& key, uint16_t rows) {
  // With 30 rows: r4 = 26, page = 13, visible = 26. With 10 rows, page is floored at 5 and visible
  // is 6. With 4 rows or fewer, visible is 1.
  const std::size_t r4 = term::sat_sub(rows, 4);
  const std::size_t page = std::max<std::size_t>(r4 / 2, 5);
  const std::size_t visible = std::max<std::size_t>(r4, 1);
  if (key.code == KeyCode::Esc || control(key, U'c')) return modal_result::Close{};
  switch (key.code) {
    case KeyCode::Enter:
      if (const GlobalSearchEntry* e = s.selected_entry()) {
        return modal_result::JumpToSearchHit{e->file_index, e->row_index, e->side, std::string(e->path),
                                             e->line_number};
      }
      return std::nullopt;
    case KeyCode::Down:
      s.move_by_one(true, visible);
      return std::nullopt;
    case KeyCode::Up:
      s.move_by_one(false, visible);
      return std::nullopt;
    case KeyCode::PageDown:
      s.page_down(page);
      return std::nullopt;
    case KeyCode::PageUp:
      s.page_up(page);
      return std::nullopt;
    case KeyCode::Home:
      s.select_first();
      return std::nullopt;
    case KeyCode::End:
      s.select_last(visible);
      return std::nullopt;
    case KeyCode::Backspace:
      // Super or Meta with Backspace clears the whole query; Alt erases one word.
      if (has(key, term::kSuper | term::kMeta)) {
        s.query.clear();
        s.refilter();
      } else if (has(key, term::kAlt)) {
        erase_word_backward(s.query);
        s.refilter();
      } else {
        s.pop_char();
      }
      return std::nullopt;
    default:
      break;
  }
  if (control(key, U'j') || control(key, U'n')) {
    s.move_by_one(true, visible);
  } else if (control(key, U'k') || control(key, U'p')) {
    s.move_by_one(false, visible);
  } else if (control(key, U'd')) {
    s.page_down(page);
  } else if (control(key, U'u')) {
    // Control-U here clears the whole query, unlike the keybindings dialog, where it scrolls up.
    s.query.clear();
    s.refilter();
  } else if (control(key, U'w')) {
    erase_word_backward(s.query);
    s.refilter();
  } else if (typed(key)) {
    s.push_char(key.ch);
  }
  return std::nullopt;
}

}  // namespace

KeybindingsPage keybindings_page(uint16_t rows, uint16_t total_lines) {
  KeybindingsPage p;
  // With 40 rows and 20 lines: box = min(32, 24) = 24, inner 22, max_scroll 0, half 11. With 20
  // rows and 50 lines: box 16, inner 14, max_scroll 36, half 7. The box is never under 5, so inner
  // is at least 3.
  const uint16_t p80 = static_cast<uint16_t>(static_cast<unsigned>(rows) * 80 / 100);
  p.box = std::max<uint16_t>(std::min<uint16_t>(p80, term::sat_add(total_lines, 4)), 5);
  p.inner = static_cast<uint16_t>(p.box - 2);
  p.max_scroll = term::sat_sub(total_lines, p.inner);
  p.half = static_cast<uint16_t>(p.inner / 2);
  return p;
}

Modal Modal::keybindings(std::string title, std::vector<KeyBindSection> sections) {
  std::size_t total = 0;
  // Each section adds two lines beyond its bindings. The total is capped at 65535 to fit the
  // uint16_t count.
  for (const KeyBindSection& s : sections) total += s.bindings.size() + 2;
  const auto lines = static_cast<uint16_t>(std::min<std::size_t>(total, 65535));
  return Modal{KeybindingsDialog{std::move(title), std::move(sections), 0, lines}};
}

Modal Modal::file_picker(std::string title, std::vector<FilePickerItem> items) {
  std::vector<std::size_t> all(items.size());
  // The picker starts with every item matching the empty query and the first one selected.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return Modal{FilePickerDialog{std::move(title), std::move(items), std::move(all), {}, 0}};
}

Modal Modal::annotations(std::string title, std::vector<std::string> previews, std::vector<Annotation> annotations) {
  return Modal{AnnotationsDialog{std::move(title), std::move(previews), std::move(annotations), {}, {}, 0}};
}

Modal Modal::global_search(std::string title, GlobalSearchState state) {
  return Modal{GlobalSearchDialog{std::move(title), std::make_unique<GlobalSearchState>(std::move(state))}};
}

Modal Modal::confirm(std::string title, std::string message) {
  return Modal{ConfirmDialog{std::move(title), std::move(message)}};
}

void Modal::update_filtered_indices(const std::vector<FilePickerItem>& items, std::string_view query,
                                    std::vector<std::size_t>& filtered, std::size_t& selected) {
  // Matching ignores case and checks that the query's code points appear in the path in order, not
  // necessarily next to each other, so "mdc" matches "src/modal.cc". An empty query matches every
  // item.
  std::u32string wanted;
  decode_code_points(unicode_lower(query), wanted);
  std::u32string path;
  filtered.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    decode_code_points(unicode_lower(items[i].path), path);
    std::size_t k = 0;
    for (char32_t c : path) {
      // Taking the earliest hit of each query character finds a match whenever one exists.
      if (k < wanted.size() && c == wanted[k]) ++k;
    }
    if (k == wanted.size()) filtered.push_back(i);
  }
  // The selection moves to the last match when it falls past the list, or to 0 when nothing
  // matches.
  if (selected >= filtered.size()) selected = filtered.empty() ? 0 : filtered.size() - 1;
}

std::optional<ModalResult> Modal::handle_input(const term::KeyEvent& key, uint16_t rows) {
  if (std::holds_alternative<KeybindingsDialog>(dialog) || std::holds_alternative<ConfirmDialog>(dialog)) {
    // These two dialogs close on Esc, q or Control-C before their own handlers run.
    if (key.code == KeyCode::Esc || letter(key, U'q') || control(key, U'c')) return modal_result::Close{};
  }
  return std::visit(
      [&](auto& d) -> std::optional<ModalResult> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, KeybindingsDialog>) {
          return keybindings_key(d, key, rows);
        } else if constexpr (std::is_same_v<T, FilePickerDialog>) {
          return file_picker_key(d, key);
        } else if constexpr (std::is_same_v<T, AnnotationsDialog>) {
          return annotations_key(d, key);
        } else if constexpr (std::is_same_v<T, GlobalSearchDialog>) {
          return global_search_key(*d.state, key, rows);
        } else {
          // In the confirm dialog, Enter confirms and any other key is ignored.
          if (key.code == KeyCode::Enter) return modal_result::Confirmed{};
          return std::nullopt;
        }
      },
      dialog);
}

}  // namespace ombrel_cli
