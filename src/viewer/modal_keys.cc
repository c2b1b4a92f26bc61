// The keys of the dialogs: one key map per dialog, looked up first match
// first; what a dialog does with a key that is in no map (typed text, or
// nothing) follows its map.
#include <algorithm>

#include "base/utf8.h"
#include "common/white_space.h"
#include "viewer/key_chord.h"
#include "viewer/modal.h"
#include "viewer/text_edit.h"

namespace ombrel_cli {
// A namespace of its own: the chord names stay out of the other sources of
// a unity batch.
namespace modal_keys {
namespace {

using term::KeyCode;
using term::KeyEvent;
using namespace chord;

// A character typed as text: no Control, no Alt.
bool typed(const KeyEvent& key) {
  // Shift is allowed, so 'G' typed with Shift counts as text.
  return key.code == KeyCode::Char && (key.modifiers & (term::kControl | term::kAlt)) == 0;
}

void pop_last_char(std::string& text) {
  // Drops the whole last UTF-8 character, using the byte length that decode_utf8_before reports
  // for the character ending at the end; empty text is left as is.
  if (!text.empty()) text.resize(text.size() - decode_utf8_before(text, text.size()).length);
}

// The keybindings help and the confirmation close on these before their
// own maps.
enum class HelpKey : uint8_t { Close, LineUp, LineDown, Top, Bottom, HalfPageDown, HalfPageUp };
// The first matching entry wins. The tests show that an `any` entry matches whatever modifiers are
// held (Ctrl-q closes, Shift-G goes to the bottom), while a `with` entry needs its modifier. That
// is why plain 'd' and 'u' do nothing here.
constexpr KeyBinding<HelpKey> kHelpKeys[] = {
    {any(KeyCode::Esc), HelpKey::Close},
    {any(U'q'), HelpKey::Close},
    {with(U'c', term::kControl), HelpKey::Close},
    {any(KeyCode::Enter), HelpKey::Close},
    {any(KeyCode::Up), HelpKey::LineUp},
    {any(U'k'), HelpKey::LineUp},
    {any(KeyCode::Down), HelpKey::LineDown},
    {any(U'j'), HelpKey::LineDown},
    {any(U'g'), HelpKey::Top},
    {any(U'G'), HelpKey::Bottom},
    {with(U'd', term::kControl), HelpKey::HalfPageDown},
    {with(U'u', term::kControl), HelpKey::HalfPageUp},
};

enum class ConfirmKey : uint8_t { Close, Confirm };
// Only Enter confirms; Esc, q and Ctrl-c close. Any other key, such as 'y', is in no map and gives
// no result.
constexpr KeyBinding<ConfirmKey> kConfirmKeys[] = {
    {any(KeyCode::Esc), ConfirmKey::Close},
    {any(U'q'), ConfirmKey::Close},
    {with(U'c', term::kControl), ConfirmKey::Close},
    {any(KeyCode::Enter), ConfirmKey::Confirm},
};

// The file picker's query takes typed text; these keys come first.
enum class PickerKey : uint8_t { Close, Choose, Up, Down, EraseWord, EraseChar };
// Plain letters are not bound, since they go into the query; moves use the arrows or Ctrl-j/k/n/p.
// Alt+Backspace must come before plain Backspace, because the `any` Backspace entry would also
// catch it and erase a single character.
constexpr KeyBinding<PickerKey> kPickerKeys[] = {
    {any(KeyCode::Esc), PickerKey::Close},
    {with(U'c', term::kControl), PickerKey::Close},
    {any(KeyCode::Enter), PickerKey::Choose},
    {any(KeyCode::Up), PickerKey::Up},
    {with(U'k', term::kControl), PickerKey::Up},
    {with(U'p', term::kControl), PickerKey::Up},
    {any(KeyCode::Down), PickerKey::Down},
    {with(U'j', term::kControl), PickerKey::Down},
    {with(U'n', term::kControl), PickerKey::Down},
    {with(KeyCode::Backspace, term::kAlt), PickerKey::EraseWord},
    {any(KeyCode::Backspace), PickerKey::EraseChar},
    {with(U'w', term::kControl), PickerKey::EraseWord},
};

enum class NotesKey : uint8_t { Close, Jump, Edit, Delete, Copy, Export, Up, Down };
// No text field is open here, so plain letters can be commands. Typing 'o' opens the export
// prompt, which then takes every key.
constexpr KeyBinding<NotesKey> kNotesKeys[] = {
    {any(KeyCode::Esc), NotesKey::Close},
    {any(U'q'), NotesKey::Close},
    {with(U'c', term::kControl), NotesKey::Close},
    {any(KeyCode::Enter), NotesKey::Jump},
    {any(U'e'), NotesKey::Edit},
    {any(U'd'), NotesKey::Delete},
    {any(U'y'), NotesKey::Copy},
    {any(U'o'), NotesKey::Export},
    {any(KeyCode::Up), NotesKey::Up},
    {any(U'k'), NotesKey::Up},
    {any(KeyCode::Down), NotesKey::Down},
    {any(U'j'), NotesKey::Down},
};

// The export path prompt of the annotation list takes typed text.
enum class PromptKey : uint8_t { Cancel, Submit, EraseWord, EraseChar };
// As in the picker, Alt+Backspace comes before the `any` Backspace entry.
constexpr KeyBinding<PromptKey> kPromptKeys[] = {
    {any(KeyCode::Esc), PromptKey::Cancel},
    {any(KeyCode::Enter), PromptKey::Submit},
    {with(KeyCode::Backspace, term::kAlt), PromptKey::EraseWord},
    {any(KeyCode::Backspace), PromptKey::EraseChar},
    {with(U'w', term::kControl), PromptKey::EraseWord},
};

// The search over all files: its query takes typed text.
enum class SearchKey : uint8_t { Close, Jump, Down, Up, PageDown, PageUp, First, Last, ClearQuery, EraseWord, EraseChar };
// Super- and Meta-Backspace clear the query and Alt-Backspace erases a word; all three come before
// the plain Backspace entry, which would otherwise catch them. Ctrl-u clears the query here, while
// in the help it scrolls up half a page.
constexpr KeyBinding<SearchKey> kSearchKeys[] = {
    {any(KeyCode::Esc), SearchKey::Close},
    {with(U'c', term::kControl), SearchKey::Close},
    {any(KeyCode::Enter), SearchKey::Jump},
    {any(KeyCode::Down), SearchKey::Down},
    {any(KeyCode::Up), SearchKey::Up},
    {any(KeyCode::PageDown), SearchKey::PageDown},
    {any(KeyCode::PageUp), SearchKey::PageUp},
    {any(KeyCode::Home), SearchKey::First},
    {any(KeyCode::End), SearchKey::Last},
    {with(KeyCode::Backspace, term::kSuper), SearchKey::ClearQuery},
    {with(KeyCode::Backspace, term::kMeta), SearchKey::ClearQuery},
    {with(KeyCode::Backspace, term::kAlt), SearchKey::EraseWord},
    {any(KeyCode::Backspace), SearchKey::EraseChar},
    {with(U'j', term::kControl), SearchKey::Down},
    {with(U'n', term::kControl), SearchKey::Down},
    {with(U'k', term::kControl), SearchKey::Up},
    {with(U'p', term::kControl), SearchKey::Up},
    {with(U'd', term::kControl), SearchKey::PageDown},
    {with(U'u', term::kControl), SearchKey::ClearQuery},
    {with(U'w', term::kControl), SearchKey::EraseWord},
};

// The action of the first binding of `map` for the key, if any.
template <class Action, std::size_t N>
std::optional<Action> action_of(const KeyBinding<Action> (&map)[N], const KeyEvent& key) {
  // Returns nullopt when no entry of the map matches.
  const KeyBinding<Action>* b = find_binding(std::span<const KeyBinding<Action>>(map), key);
  if (b == nullptr) return std::nullopt;
  return b->action;
}

std::optional<ModalResult> keybindings_key(KeybindingsDialog& d, const KeyEvent& key, uint16_t rows) {
  const auto action = action_of(kHelpKeys, key);
  if (!action) return std::nullopt;
  // Computed on each key from the current rows, so a resize between keys changes max_scroll and
  // half.
  const KeybindingsPage page = keybindings_page(rows, d.total_lines);
  switch (*action) {
    case HelpKey::Close:
      return modal_result::Close{};
    case HelpKey::LineUp:
      d.scroll = term::sat_sub(d.scroll, 1);
      break;
    case HelpKey::LineDown:
      // Clamped to max_scroll, so with 40 lines on 30 rows, Down at 18 stays at 18.
      d.scroll = std::min<uint16_t>(term::sat_add(d.scroll, 1), page.max_scroll);
      break;
    case HelpKey::Top:
      d.scroll = 0;
      break;
    case HelpKey::Bottom:
      d.scroll = page.max_scroll;
      break;
    case HelpKey::HalfPageDown:
      // From 10, adding a half page of 11 gives 21, which is clamped to 18; from 5 it gives 16.
      d.scroll = std::min<uint16_t>(term::sat_add(d.scroll, page.half), page.max_scroll);
      break;
    case HelpKey::HalfPageUp:
      // Saturates at 0: 5 minus 11 gives 0.
      d.scroll = term::sat_sub(d.scroll, page.half);
      break;
  }
  return std::nullopt;
}

std::optional<ModalResult> confirm_key(const KeyEvent& key) {
  const auto action = action_of(kConfirmKeys, key);
  if (!action) return std::nullopt;
  if (*action == ConfirmKey::Confirm) return modal_result::Confirmed{};
  return modal_result::Close{};
}

std::optional<ModalResult> file_picker_key(FilePickerDialog& d, const KeyEvent& key) {
  const auto action = action_of(kPickerKeys, key);
  if (!action) {
    // A key that is neither mapped nor typed, such as Alt-x, returns before refiltering and leaves
    // the query and list unchanged.
    if (!typed(key)) return std::nullopt;
    append_utf8(d.query, key.ch);
  } else {
    switch (*action) {
      case PickerKey::Close:
        return modal_result::Close{};
      case PickerKey::Choose:
        // The guard covers an empty filtered list: Enter then closes instead of jumping.
        if (d.selected < d.filtered.size()) {
          const FilePickerItem& item = d.items[d.filtered[d.selected]];
          return modal_result::JumpToFile{item.file_index, item.path};
        }
        return modal_result::Close{};
      case PickerKey::Up:
        if (d.selected > 0) --d.selected;
        // Up and Down leave the query unchanged, so they return without refiltering.
        return std::nullopt;
      case PickerKey::Down:
        if (d.selected + 1 < d.filtered.size()) ++d.selected;
        return std::nullopt;
      case PickerKey::EraseWord:
        erase_word_backward(d.query);
        break;
      case PickerKey::EraseChar:
        pop_last_char(d.query);
        break;
    }
  }
  // Typed text and erasing both reach this call, which rebuilds the list from all items and clamps
  // the selection. Typing "src/l" with row 2 selected leaves only item 1 and moves the selection
  // to 0.
  Modal::update_filtered_indices(d.items, d.query, d.filtered, d.selected);
  return std::nullopt;
}

std::optional<ModalResult> export_prompt_key(AnnotationsDialog& d, const KeyEvent& key) {
  // This dialog must already have an open prompt; annotations_key calls this only while
  // export_input is set.
  std::string& input = *d.export_input;
  const auto action = action_of(kPromptKeys, key);
  if (!action) {
    if (!typed(key)) return std::nullopt;
    append_utf8(input, key.ch);
  } else {
    switch (*action) {
      case PromptKey::Cancel:
        d.export_input.reset();
        d.error.reset();
        // Only the prompt closes; the list stays open with its selection.
        return std::nullopt;
      case PromptKey::Submit: {
        // Surrounding blanks are trimmed, so "  out/notes.md " exports to "out/notes.md" and "   "
        // counts as empty.
        const std::string_view path = common::trim(input);
        if (path.empty()) {
          d.error = "Path cannot be empty";
        } else if (path.find("..") != std::string_view::npos) {
          d.error = "Path cannot contain '..'";
        } else {
          d.error.reset();
          // The prompt stays open after a submit; the viewer decides what happens next.
          return modal_result::ExportAnnotations{std::string(path)};
        }
        // Returning here keeps the new error from being cleared at the end.
        return std::nullopt;
      }
      case PromptKey::EraseWord:
        erase_word_backward(input);
        break;
      case PromptKey::EraseChar:
        pop_last_char(input);
        break;
    }
  }
  // Any edit clears a shown error. A non-typed unmapped key such as Ctrl-x returned earlier, so
  // the error stays.
  d.error.reset();
  return std::nullopt;
}

std::optional<ModalResult> annotations_key(AnnotationsDialog& d, const KeyEvent& key) {
  // While the prompt is open it takes every key, so Esc cancels the prompt rather than closing the
  // list.
  if (d.export_input) return export_prompt_key(d, key);
  const auto action = action_of(kNotesKeys, key);
  if (!action) return std::nullopt;
  const bool in_range = d.selected < d.annotations.size();
  // With the selection out of range, Jump, Edit and Delete fall through and give nothing; Copy and
  // Close still work.
  const std::uint64_t id = in_range ? d.annotations[d.selected].id : 0;
  switch (*action) {
    case NotesKey::Close:
      return modal_result::Close{};
    case NotesKey::Jump:
      if (in_range) return modal_result::JumpToAnnotation{id};
      break;
    case NotesKey::Edit:
      if (in_range) return modal_result::EditAnnotation{id};
      break;
    case NotesKey::Delete:
      if (in_range) return modal_result::DeleteAnnotation{id};
      break;
    case NotesKey::Copy:
      return modal_result::CopyAnnotations{};
    case NotesKey::Export:
      // The prompt opens prefilled with this name, so pressing Enter at once exports to it.
      d.export_input = "annotations.txt";
      break;
    case NotesKey::Up:
      if (d.selected > 0) --d.selected;
      break;
    case NotesKey::Down:
      // Down is bounded by the number of previews: with three rows, three Downs stop at index 2.
      if (d.selected + 1 < d.previews.size()) ++d.selected;
      break;
  }
  return std::nullopt;
}

std::optional<ModalResult> global_search_key(GlobalSearchState& s, const KeyEvent& key, uint16_t rows) {
  // The four rows around the list are removed, saturating at 0. With 25 rows, r4 is 21, a page is
  // 10 and 21 rows are visible; a page is never under 5 and at least 1 row counts as visible.
  const std::size_t r4 = term::sat_sub(rows, 4);
  const std::size_t page = std::max<std::size_t>(r4 / 2, 5);
  const std::size_t visible = std::max<std::size_t>(r4, 1);
  const auto action = action_of(kSearchKeys, key);
  if (!action) {
    // Unmapped typed characters go to the state; any other unmapped key does nothing.
    if (typed(key)) s.push_char(key.ch);
    return std::nullopt;
  }
  switch (*action) {
    case SearchKey::Close:
      return modal_result::Close{};
    case SearchKey::Jump:
      // Without a selected entry, for example before anything is typed, Enter gives no result.
      if (const GlobalSearchEntry* e = s.selected_entry()) {
        return modal_result::JumpToSearchHit{e->file_index, e->row_index, e->side, std::string(e->path),
                                             e->line_number};
      }
      break;
    case SearchKey::Down:
      s.move_by_one(true, visible);
      break;
    case SearchKey::Up:
      s.move_by_one(false, visible);
      break;
    case SearchKey::PageDown:
      s.page_down(page);
      break;
    case SearchKey::PageUp:
      s.page_up(page);
      break;
    case SearchKey::First:
      s.select_first();
      break;
    case SearchKey::Last:
      s.select_last(visible);
      break;
    case SearchKey::ClearQuery:
      s.query.clear();
      // The query is changed directly here, so the results are filtered again.
      s.refilter();
      break;
    case SearchKey::EraseWord:
      erase_word_backward(s.query);
      s.refilter();
      break;
    case SearchKey::EraseChar:
      s.pop_char();
      break;
  }
  return std::nullopt;
}

}  // namespace
}  // namespace modal_keys

std::optional<ModalResult> Modal::handle_input(const term::KeyEvent& key, uint16_t rows) {
  // Dispatches on the open dialog; only the help and the search use `rows`.
  return std::visit(
      [&](auto& d) -> std::optional<ModalResult> {
        using namespace modal_keys;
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
          // The one remaining alternative is ConfirmDialog.
          return confirm_key(key);
        }
      },
      dialog);
}

}  // namespace ombrel_cli
