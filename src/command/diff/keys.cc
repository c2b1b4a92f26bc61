// Key presses: the search prompt, the open dialog, the annotation editor,
// then the viewer's commands by focus.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/saturating.h"
#include "command/diff/review_marks.h"
#include "command/diff/scroll_bounds.h"
#include "command/diff/text_edit.h"
#include "command/diff/viewer.h"
#include "term/layout.h"

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Modifiers that turn a key into a command. Shift is left out, so shifted characters such as 'G',
// '?' or '}' still count as plain keys.
constexpr uint8_t kCommandMods = term::kControl | term::kAlt | term::kSuper;

// The character `c` with no modifier but Shift.
bool plain(const KeyEvent& key, char32_t c) {
  // Alt, Super or Control held means the key is not plain.
  return key.code == KeyCode::Char && key.ch == c && (key.modifiers & kCommandMods) == 0;
}
// Exactly Control among the command modifiers. Shift is ignored here too, so Ctrl+Shift+j matches
// ctrl(key, U'j').
bool ctrl(const KeyEvent& key, char32_t c) {
  return key.code == KeyCode::Char && key.ch == c && (key.modifiers & kCommandMods) == term::kControl;
}
// A non-character key, such as Tab, Enter or an arrow, held with none of Control, Alt or Super.
bool code(const KeyEvent& key, KeyCode c) { return key.code == c && (key.modifiers & kCommandMods) == 0; }

// Caps at 65535 so the value fits a uint16_t scroll field; 70000 becomes 65535 and 120 stays 120.
uint16_t clamp16(std::size_t v) { return static_cast<uint16_t>(std::min<std::size_t>(v, 65535)); }
// Scrolls the sidebar just enough that the selected row is visible. hs is the visible row count,
// taken as the height minus 5, saturating at 0. With height 25, hs is 20; selected 30 and scroll 5
// give 30 >= 25, so scroll becomes 30 + 1 - 20 = 11. That puts the selected row on the last
// visible line.
void keep_sidebar_row_in_view(AppState& s, const Geometry& g) {
  const std::size_t hs = saturating_sub(g.height, 5);
  if (s.sidebar_selected < s.sidebar_scroll) {
    s.sidebar_scroll = s.sidebar_selected;
  } else if (s.sidebar_selected >= s.sidebar_scroll + hs) {
    s.sidebar_scroll = s.sidebar_selected + 1 - hs;
  }
}

// Maps a position in the visible sidebar list to its item. It returns null when that item is not a
// SidebarFile, such as a directory row. pos must be below sidebar_visible.size(), because nothing
// here checks it.
const SidebarFile* visible_file_row(const AppState& s, std::size_t pos) {
  return std::get_if<SidebarFile>(&s.sidebar_items[s.sidebar_visible[pos]]);
}

// pos must be a file row, since the result of visible_file_row is dereferenced without a check.
void open_sidebar_row(AppState& s, std::size_t pos, const Geometry& g) {
  s.sidebar_selected = pos;
  s.select_file(visible_file_row(s, pos)->file_index);
  keep_sidebar_row_in_view(s, g);
}

// Opens the nearest file row after or before the selection, skipping rows that are not files. It
// does nothing when there is no such row or no files.
void step_file(AppState& s, bool forward, const Geometry& g) {
  if (s.files.empty()) return;
  const std::size_t n = s.sidebar_visible.size();
  if (forward) {
    for (std::size_t pos = s.sidebar_selected + 1; pos < n; ++pos) {
      if (visible_file_row(s, pos) != nullptr) return open_sidebar_row(s, pos, g);
    }
  } else {
    // Starting at min(selected, n) lets a stale selection past the end still scan from the last
    // row. `pos-- > 0` visits selected-1 down to 0 and stops without unsigned wrap-around.
    for (std::size_t pos = std::min(s.sidebar_selected, n); pos-- > 0;) {
      if (visible_file_row(s, pos) != nullptr) return open_sidebar_row(s, pos, g);
    }
  }
}

// Wraps around: it scans from just after the selection to the end, then from the top to just
// before the selection. The selected row itself is never picked. When every file is viewed,
// nothing moves.
void next_unviewed_file(AppState& s, const Geometry& g) {
  const std::size_t n = s.sidebar_visible.size();
  auto unviewed = [&](std::size_t pos) {
    const SidebarFile* f = visible_file_row(s, pos);
    return f != nullptr && !s.viewed_files.contains(f->file_index);
  };
  for (std::size_t pos = s.sidebar_selected + 1; pos < n; ++pos) {
    if (unviewed(pos)) return open_sidebar_row(s, pos, g);
  }
  for (std::size_t pos = 0; pos < std::min(s.sidebar_selected, n); ++pos) {
    if (unviewed(pos)) return open_sidebar_row(s, pos, g);
  }
}

void reveal(AppState& s, std::optional<std::size_t> row, const Geometry& g) {
  // A missing row, for example when find_next finds no match, leaves the scroll unchanged.
  if (row) s.scroll = scroll_to_reveal(s.scroll, *row, g.viewport, g.max_scroll);
}

// Shows file f and highlights its sidebar row.
void sync_sidebar_to_file(AppState& s, std::size_t f, const Geometry& g) {
  // An out-of-range file index is ignored. The sidebar selection only moves when the file has a
  // visible row after reveal_file.
  if (f >= s.files.size()) return;
  s.reveal_file(f);
  s.select_file(f);
  if (auto pos = s.sidebar_visible_index_for_file(f)) {
    s.sidebar_selected = *pos;
    keep_sidebar_row_in_view(s, g);
  }
}

// The index of the file with `path`: `hint` when that file still has it
// (the files may have been reloaded since a dialog took the index), else
// wherever it is now; none when no file has it.
std::optional<std::size_t> file_named(const AppState& s, std::string_view path, std::size_t hint = SIZE_MAX) {
  // Fast path through the hint. The default SIZE_MAX always fails the bound check, so the lookup
  // falls through to the search. With duplicate paths, the first file with that path wins.
  if (hint < s.files.size() && s.files[hint].path == path) return hint;
  auto it = std::find_if(s.files.begin(), s.files.end(), [&](const FileDiff& f) { return f.path == path; });
  if (it == s.files.end()) return std::nullopt;
  return static_cast<std::size_t>(it - s.files.begin());
}

// Rebuilt from the current annotations each time it is opened, so the previews match the list the
// dialog acts on.
Modal annotations_dialog(const AppState& s) {
  AnnotationList list = annotation_list(s.annotations);
  return Modal::annotations("Annotations", std::move(list.previews), std::move(list.annotations));
}

// Picks a hunk and scrolls to it, clearing any selection first. With a focused hunk, it steps one
// hunk and clamps to the first or last. With none, forward takes the first hunk starting more than
// 5 rows below the scroll and wraps to hunk 0. Backward takes the last hunk starting above scroll
// - 5 and defaults to the last hunk.
void focus_hunk(AppState& s, bool forward, const Geometry& g) {
  if (s.files.empty()) return;
  s.clear_selection();
  const auto hunks = s.get_hunks();
  if (hunks.empty()) return;
  std::size_t h;
  if (forward) {
    if (s.current_hunk) {
      h = std::min(*s.current_hunk + 1, hunks.size() - 1);
    } else {
      // With hunks at rows 3, 40 and 90 and scroll 30, the first row above 35 is 40, so h is 1.
      // Backward, the limit is 25 and only row 3 is below it, so h is 0.
      auto it = std::find_if(hunks.begin(), hunks.end(), [&](std::size_t r) { return r > s.scroll + 5u; });
      h = it == hunks.end() ? 0 : static_cast<std::size_t>(it - hunks.begin());
    }
  } else {
    if (s.current_hunk) {
      h = *s.current_hunk > 0 ? *s.current_hunk - 1 : 0;
    } else {
      const std::size_t limit = saturating_sub(s.scroll, 5);
      h = hunks.size() - 1;
      for (std::size_t i = hunks.size(); i-- > 0;) {
        if (hunks[i] < limit) {
          h = i;
          break;
        }
      }
    }
  }
  s.current_hunk = h;
  s.scroll = scroll_to_hunk(s.scroll, hunks[h], g.viewport, g.max_scroll);
}

// Pressing the same side again returns to side by side; pressing the other side switches to it. A
// side with no content, such as the old side of an added file, cannot go fullscreen.
void toggle_fullscreen(AppState& s, Side side) {
  if (s.files.empty()) return;
  const std::string& text = side == Side::Old ? s.file().old_content : s.file().new_content;
  if (text.empty()) return;
  s.fullscreen = s.fullscreen == side ? std::nullopt : std::optional(side);
  // Flags the search matches for recomputation after the layout change.
  s.search_dirty = true;
}

// Gets every key while the prompt is active. Ctrl+W deletes a word. Other Control or Alt
// characters are ignored without dirtying the search. Characters held with only Shift or Super are
// typed into the query.
void search_prompt_key(AppState& s, const KeyEvent& key) {
  SearchState& search = s.search;
  if (key.code == KeyCode::Char) {
    if (key.is(U'w', term::kControl)) {
      erase_word_backward(search.query);
    } else if ((key.modifiers & (term::kControl | term::kAlt)) != 0) {
      return;
    } else {
      search.push_char(key.ch);
    }
    s.search_dirty = true;
    return;
  }
  switch (key.code) {
    case KeyCode::Backspace:
      // Alt+Backspace deletes a whole word; plain Backspace removes one character.
      if ((key.modifiers & term::kAlt) != 0) {
        erase_word_backward(search.query);
      } else {
        search.pop_char();
      }
      s.search_dirty = true;
      return;
    case KeyCode::Enter: {
      search.input_active = false;
      s.update_search_matches();
      // The prompt closes either way. With an empty query or no matches, the scroll stays where it
      // is.
      if (search.query.empty() || search.matches.empty()) return;
      // Jumps to the first match at or below the current scroll, and wraps to the first match when
      // all of them lie above.
      auto it = std::find_if(search.matches.begin(), search.matches.end(),
                             [&](const SearchMatch& m) { return m.row >= s.scroll; });
      const std::size_t i = it == search.matches.end() ? 0 : static_cast<std::size_t>(it - search.matches.begin());
      search.current_match = i;
      // Leaves 5 rows of context above the match: a match at row 12 gives scroll 7, and one at row
      // 3 gives 0. This is capped only to 16 bits here, not to max_scroll.
      s.scroll = clamp16(saturating_sub(search.matches[i].row, 5));
      return;
    }
    // Esc both closes the prompt and drops the query, unlike Enter, which keeps it for n and N.
    case KeyCode::Esc:
      search.input_active = false;
      search.clear_query();
      s.search_dirty = true;
      return;
    default:
      return;
  }
}

// Order matters here. Esc or Ctrl+C discards the editor. Enter with Shift, Control or Alt, or
// Ctrl+J, inserts a newline; this is tested before plain Enter, which submits like Ctrl+S. BackTab
// is forwarded to the text area as Shift+Tab.
void editor_key(Viewer& v, const KeyEvent& key) {
  AnnotationEditor& e = *v.editor;
  const bool any_mod = (key.modifiers & (term::kShift | term::kControl | term::kAlt)) != 0;
  if (key.is(KeyCode::Esc) || key.is(U'c', term::kControl)) {
    // Drops the editor and its text without saving. `e` is not used after this point.
    v.editor.reset();
  } else if ((key.code == KeyCode::Enter && any_mod) || key.is(U'j', term::kControl)) {
    e.text_area.insert_newline();
  } else if (key.is(KeyCode::Enter) || key.is(U's', term::kControl)) {
    submit_editor(v);
  } else if (key.is(U'u', term::kControl) || (key.code == KeyCode::Backspace && (key.modifiers & term::kSuper) != 0)) {
    e.text_area.delete_to_line_start();
  } else if (key.code == KeyCode::BackTab) {
    e.text_area.handle_key(KeyEvent::key(KeyCode::Tab, term::kShift));
  } else {
    e.text_area.handle_key(key);
  }
}

// Gives nullopt when the variable is unset, otherwise a copy of its value.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Viewport is the height minus 2 rows. max_scroll is the row count minus (viewport - 5). With 100
// rows and height 30, viewport is 28 and max_scroll is 100 - 23 = 77. With no files, max_scroll
// stays 0 and the cache is not built.
Geometry geometry_for(AppState& state, uint16_t height, uint16_t width) {
  Geometry g{height, width, term::sat_sub(height, 2), 0};
  if (!state.files.empty()) {
    // Runs before state.rows is read below.
    state.ensure_cache();
    g.max_scroll = clamp16(saturating_sub(state.rows->size(), saturating_sub(g.viewport, 5)));
  }
  return g;
}

// Non-empty text updates the annotation being edited, or adds a new one. A new one keeps its
// stored created_at when there is one, otherwise the current time. Empty text deletes the
// annotation being edited, and an empty new one is simply dropped. The editor closes in every
// case.
void submit_editor(Viewer& v) {
  AnnotationEditor& e = *v.editor;
  std::string text = e.text();
  if (!AnnotationEditor::is_empty(e.text_area.lines())) {
    if (e.editing_id) {
      v.state.update_annotation(*e.editing_id, std::move(text));
    } else {
      v.state.add_annotation(e.path, e.target, std::move(text),
                             e.created_at.value_or(std::chrono::system_clock::now()));
    }
  } else if (e.editing_id) {
    v.state.remove_annotation(*e.editing_id);
  }
  v.editor.reset();
}

// Chooses the annotation target by priority: an active selection gives a line range on its side, a
// focused hunk gives that hunk's changed lines, and otherwise it is the whole file. It needs at
// least one file, because s.file() is read first.
std::optional<AnnotationEditor> editor_for_annotate(AppState& s) {
  const std::string& path = s.file().path;
  const auto rows = s.current_rows();
  if (s.selection.active()) {
    const Side side = *s.selection.side;
    // A selection can be dragged either way, so its ends are ordered before the scan.
    const std::size_t from = std::min(s.selection.start_row, s.selection.end_row);
    const std::size_t to = std::max(s.selection.start_row, s.selection.end_row);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t r = from; r <= to && r < rows.size(); ++r) {
      const auto& cell = cell_of(rows[r], side);
      // Rows with no line on the selected side, such as filler opposite an insertion, are skipped.
      // The range runs from the first to the last numbered line.
      if (!cell) continue;
      if (!first) first = cell->number;
      last = cell->number;
    }
    // The selection is cleared even when it covers no numbered line. In that case no editor opens.
    s.clear_selection();
    if (!first) return std::nullopt;
    return AnnotationEditor(path, LineRangeTarget{side, *first, last});
  }
  const auto hunks = s.get_hunks();
  if (s.current_hunk && *s.current_hunk < hunks.size()) {
    // The hunk is annotated on the new side, unless the file has no new content.
    const Side side = s.file().new_content.empty() ? Side::Old : Side::New;
    const std::size_t start = hunks[*s.current_hunk];
    // A hunk spans from its start row up to the next hunk's start, or to the end of the rows for
    // the last hunk.
    const std::size_t end = *s.current_hunk + 1 < hunks.size() ? hunks[*s.current_hunk + 1] : rows.size();
    // last ends on the hunk's final non-Equal row, so trailing context is left out. For a hunk
    // over rows 10 to 20 with changes at 12 to 15, last is 15; with no changes, it stays at the
    // start.
    std::size_t last = start;
    for (std::size_t r = start; r < end; ++r) {
      if (rows[r].change_type != ChangeType::Equal) last = r;
    }
    // On the new side, a row's new line number is preferred. Otherwise its old number is used, and
    // then the fallback.
    auto number = [&](const DiffLine& row, std::optional<std::size_t> fallback) -> std::optional<std::size_t> {
      if (side == Side::New && row.new_line) return row.new_line->number;
      if (row.old_line) return row.old_line->number;
      return fallback;
    };
    const std::size_t start_line = number(rows[start], std::nullopt).value_or(1);
    const std::size_t end_line = number(rows[last], start_line).value_or(start_line);
    return AnnotationEditor(path, LineRangeTarget{side, start_line, end_line});
  }
  return AnnotationEditor(path, FileTarget{});
}

// Carries over the id, text and creation time, so a later submit updates the annotation rather
// than adding a new one.
AnnotationEditor editor_for_existing(const Annotation& note) {
  AnnotationEditor e(note.path, note.target);
  e.with_existing(note.id, note.text, note.created_at);
  return e;
}

std::vector<std::string> editor_command(AppState& s, const std::optional<std::string>& editor_env,
                                        const std::optional<std::filesystem::path>& root) {
  std::vector<std::string> argv{editor_env.value_or("vim")};
  const auto hunks = s.get_hunks();
  if (s.current_hunk && *s.current_hunk < hunks.size()) {
    const DiffLine& row = s.current_rows()[hunks[*s.current_hunk]];
    const auto& cell = row.new_line ? row.new_line : row.old_line;
    if (cell) argv.push_back(fmt::format("+{}", cell->number));
  }
  // A path joined to the root is absolute, so it can never pass for an
  // option or a command of the editor.
  argv.push_back(root ? (*root / s.file().path).string() : s.file().path);
  return argv;
}

// Acts on a dialog's result. The dialog then closes, unless a branch sets keep or the outcome is
// an exit.
Outcome apply_modal_result(Viewer& v, const ModalResult& result, const Geometry& g) {
  AppState& s = v.state;
  // Returns a pointer into s.annotations, or null for an id no longer present. Callers copy the
  // annotation before changing state, so nothing after that relies on the pointer.
  auto find_note = [&](std::uint64_t id) -> const Annotation* {
    auto it = std::find_if(s.annotations.begin(), s.annotations.end(), [&](const Annotation& a) { return a.id == id; });
    return it == s.annotations.end() ? nullptr : &*it;
  };
  auto select_by_path = [&](const std::string& path) {
    if (auto f = file_named(s, path)) s.select_file(*f);
  };
  Outcome outcome = Outcome::Continue;
  bool keep = false;
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        namespace mr = modal_result;
        if constexpr (std::is_same_v<T, mr::Confirmed>) {
          // Confirmation leaves the modal in place and returns ConfirmedExit to the caller.
          outcome = Outcome::ConfirmedExit;
        } else if constexpr (std::is_same_v<T, mr::JumpToFile>) {
          if (auto f = file_named(s, r.path, r.file_index)) sync_sidebar_to_file(s, *f, g);
        } else if constexpr (std::is_same_v<T, mr::JumpToSearchHit>) {
          if (auto f = file_named(s, r.path, r.file_index)) {
            sync_sidebar_to_file(s, *f, g);
            // The line by its number, in case a reload moved it; else the
            // row the dialog saw.
            const auto all = s.current_rows();
            // The line is found by its number on the hit's side, falling back to the dialog's row
            // index.
            const std::size_t row = find_sbs_index_for_line(all, r.side, r.line_number).value_or(r.row_index);
            // Caps the scroll at the row count minus (height - 5). With 200 rows and height 40,
            // the limit is 165, so a hit at row 190 scrolls to 165. An empty file scrolls to 0.
            const std::size_t limit = saturating_sub(all.size(), saturating_sub(g.height, 5));
            s.scroll = all.empty() ? 0 : clamp16(std::min(row, limit));
          }
        } else if constexpr (std::is_same_v<T, mr::JumpToAnnotation>) {
          if (const Annotation* note = find_note(r.id)) {
            const Annotation copy = *note;
            select_by_path(copy.path);
            if (const auto* range = std::get_if<LineRangeTarget>(&copy.target)) {
              if (!s.files.empty() && s.file().path == copy.path) {
                // The geometry is recomputed because g was worked out for the rows of the file
                // shown before the jump.
                const Geometry now = geometry_for(s, g.height, g.width);
                reveal(s, find_sbs_index_for_line(s.current_rows(), range->side, range->start_line), now);
              }
            }
          }
        } else if constexpr (std::is_same_v<T, mr::EditAnnotation>) {
          if (const Annotation* note = find_note(r.id)) {
            const Annotation copy = *note;
            v.editor = editor_for_existing(copy);
            select_by_path(copy.path);
          }
        } else if constexpr (std::is_same_v<T, mr::DeleteAnnotation>) {
          // After a deletion, the list reopens rebuilt while annotations remain, and closes when
          // the last one is gone.
          s.remove_annotation(r.id);
          if (!s.annotations.empty()) {
            v.modal = annotations_dialog(s);
            keep = true;
          }
        } else if constexpr (std::is_same_v<T, mr::CopyAnnotations>) {
          v.effects->copy_to_clipboard(s.format_annotations_for_export());
        } else if constexpr (std::is_same_v<T, mr::ExportAnnotations>) {
          // A failed write shows the error in the annotations dialog and clears its export input,
          // keeping it open. A successful write closes the dialog. If the open modal is not an
          // annotations dialog, the failure closes it with no message.
          auto written = write_file_atomic(r.path, s.format_annotations_for_export());
          if (!written && v.modal) {
            if (auto* d = std::get_if<AnnotationsDialog>(&v.modal->dialog)) {
              d->error = fmt::format("Failed to write: {}", written.error().message());
              d->export_input.reset();
              keep = true;
            }
          }
        }
      },
      result);
  if (!keep && outcome == Outcome::Continue) v.modal.reset();
  return outcome;
}

// Routes each key to the first active layer: the search prompt, then a modal, then the annotation
// editor, then the viewer commands. It returns an error only when running the external editor
// fails.
std::expected<Outcome, IoError> handle_key(Viewer& v, const KeyEvent& key, const Geometry& g) {
  AppState& s = v.state;
  if (s.search.input_active) {
    search_prompt_key(s, key);
    return Outcome::Continue;
  }
  if (v.modal) {
    if (auto result = v.modal->handle_input(key, g.height)) return apply_modal_result(v, *result, g);
    return Outcome::Continue;
  }
  if (v.editor) {
    editor_key(v, key);
    return Outcome::Continue;
  }
  // Any key other than a plain g cancels a pending g, so "gg" must be two presses in a row.
  if (!plain(key, U'g')) s.pending_g = false;
  s.selection_hint = false;

  const bool files = !s.files.empty();
  const bool diff_focus = s.focus == Focus::DiffView;
  // q quits at once, even with a selection or a search active.
  if (plain(key, U'q')) return Outcome::Quit;
  // Esc and Ctrl+C peel layers one at a time: first the selection, then the search query, and only
  // then quit.
  if (code(key, KeyCode::Esc) || ctrl(key, U'c')) {
    if (s.selection.active()) {
      s.clear_selection();
    } else if (!s.search.query.empty()) {
      s.search.input_active = false;
      s.search.clear_query();
      s.search_dirty = true;
    } else {
      return Outcome::Quit;
    }
  } else if (code(key, KeyCode::Tab)) {
    s.show_sidebar = !s.show_sidebar;
    // Hiding the sidebar moves focus to the diff, so navigation keys never go to a hidden pane.
    if (!s.show_sidebar) s.focus = Focus::DiffView;
  } else if (plain(key, U'1')) {
    s.focus = Focus::Sidebar;
    s.show_sidebar = true;
    const SidebarItem* item = s.selected_sidebar_item();
    // When the selection is not on a file, it moves to the first file row. It stays put when there
    // are no file rows, and the sidebar scroll is not adjusted.
    if (item == nullptr || !std::holds_alternative<SidebarFile>(*item)) {
      for (std::size_t pos = 0; pos < s.sidebar_visible.size(); ++pos) {
        if (visible_file_row(s, pos) != nullptr) {
          s.sidebar_selected = pos;
          break;
        }
      }
    }
  } else if (plain(key, U'2')) {
    s.focus = Focus::DiffView;
  } else if (ctrl(key, U'j')) {
    step_file(s, true, g);
  } else if (ctrl(key, U'k')) {
    step_file(s, false, g);
  } else if (ctrl(key, U'h')) {
    // Commit navigation works only in stacked mode and stops at both ends of the stack.
    if (s.stacked_mode && s.stacked_index > 0) navigate_stacked_commit(s, s.stacked_index - 1, v.options, *v.backend);
  } else if (ctrl(key, U'l')) {
    if (s.stacked_mode && s.stacked_index + 1 < s.stacked_commits.size()) {
      navigate_stacked_commit(s, s.stacked_index + 1, v.options, *v.backend);
    }
  } else if (plain(key, U'j') || code(key, KeyCode::Down)) {
    if (diff_focus) {
      // Down with a query jumps to the next match, while j always scrolls one row, capped at
      // max_scroll.
      if (key.code == KeyCode::Down && !s.search.query.empty()) {
        s.update_search_matches();
        reveal(s, s.search.find_next(), g);
      } else {
        s.scroll = std::min<uint16_t>(term::sat_add(s.scroll, 1), g.max_scroll);
      }
    } else if (s.sidebar_selected + 1 < s.sidebar_visible.size()) {
      ++s.sidebar_selected;
      keep_sidebar_row_in_view(s, g);
    }
  } else if (plain(key, U'k') || code(key, KeyCode::Up)) {
    if (diff_focus) {
      if (key.code == KeyCode::Up && !s.search.query.empty()) {
        s.update_search_matches();
        reveal(s, s.search.find_prev(), g);
      } else {
        s.scroll = term::sat_sub(s.scroll, 1);
      }
    } else if (s.sidebar_selected > 0) {
      --s.sidebar_selected;
      // Moving up can only push the selection past the top edge, so only that edge is checked.
      if (s.sidebar_selected < s.sidebar_scroll) s.sidebar_scroll = s.sidebar_selected;
    }
  } else if (plain(key, U'h') || code(key, KeyCode::Left)) {
    // Horizontal scrolling moves 4 columns at a time. In the diff it is ignored while lines wrap.
    if (!diff_focus) {
      s.sidebar_h_scroll = term::sat_sub(s.sidebar_h_scroll, 4);
    } else if (!s.wrap_lines) {
      s.h_scroll = term::sat_sub(s.h_scroll, 4);
    }
  } else if (plain(key, U'l') || code(key, KeyCode::Right)) {
    if (!diff_focus) {
      s.sidebar_h_scroll = term::sat_add(s.sidebar_h_scroll, 4);
      clamp_sidebar_h_scroll(s, g.width);
    } else if (!s.wrap_lines) {
      s.h_scroll = term::sat_add(s.h_scroll, 4);
      clamp_h_scroll(s, g.width);
    }
  } else if (code(key, KeyCode::Enter)) {
    // In the sidebar, Enter opens a file and moves focus to the diff, or collapses or expands a
    // directory and keeps the selection in view. In the diff, Enter does nothing.
    if (!diff_focus) {
      if (const SidebarItem* item = s.selected_sidebar_item()) {
        if (const auto* f = std::get_if<SidebarFile>(item)) {
          s.select_file(f->file_index);
          s.focus = Focus::DiffView;
        } else {
          s.toggle_directory(std::get<SidebarDirectory>(*item).path);
          keep_sidebar_row_in_view(s, g);
        }
      }
    }
  } else if (code(key, KeyCode::PageUp)) {
    // Page keys move a fixed 20 rows. Ctrl+D and Ctrl+U move half the viewport instead, 14 rows
    // when the viewport is 28.
    s.scroll = term::sat_sub(s.scroll, 20);
  } else if (code(key, KeyCode::PageDown)) {
    s.scroll = std::min<uint16_t>(term::sat_add(s.scroll, 20), g.max_scroll);
  } else if (ctrl(key, U'd')) {
    s.scroll = std::min<uint16_t>(term::sat_add(s.scroll, g.viewport / 2), g.max_scroll);
  } else if (ctrl(key, U'u')) {
    s.scroll = term::sat_sub(s.scroll, g.viewport / 2);
  } else if (plain(key, U'g')) {
    if (s.pending_g) {
      s.scroll = 0;
      s.pending_g = false;
    } else {
      s.pending_g = true;
    }
  } else if (plain(key, U'G')) {
    s.scroll = g.max_scroll;
  } else if (plain(key, U'}')) {
    focus_hunk(s, true, g);
  } else if (plain(key, U'{')) {
    focus_hunk(s, false, g);
  } else if (plain(key, U'/')) {
    s.search.input_active = true;
    s.search.clear_query();
    s.search_dirty = true;
  } else if (plain(key, U'n')) {
    // The matches are refreshed before stepping, so n and N see edits made since the last search.
    s.update_search_matches();
    if (!s.search.query.empty()) reveal(s, s.search.find_next(), g);
  } else if (plain(key, U'N')) {
    s.update_search_matches();
    if (!s.search.query.empty()) reveal(s, s.search.find_prev(), g);
  } else if (plain(key, U'r')) {
    // Only sets the flag; nothing is reloaded here.
    s.reload_pending = true;
  } else if (plain(key, U'w')) {
    // Watching is not offered in PR mode. If the watcher fails to start, the flag goes back off.
    if (!v.pr) {
      s.watching = !s.watching;
      if (s.watching) {
        v.watch = v.effects->start_watcher();
        if (!v.watch) s.watching = false;
      } else {
        v.watch.reset();
      }
    }
  } else if (plain(key, U' ')) {
    if (diff_focus && files) {
      const std::size_t f = s.current_file;
      // In the diff, the current file is toggled, and when it has just become viewed, the next
      // unviewed file opens. In the sidebar, the selected row is toggled.
      toggle_file_viewed(s, f, v.pr.has_value());
      if (s.viewed_files.contains(f)) next_unviewed_file(s, g);
    } else if (!diff_focus) {
      toggle_sidebar_viewed(s, v.pr.has_value());
    }
  } else if (key.code == KeyCode::Char && key.ch == U'm' && (key.modifiers & kCommandMods) == 0) {
    if ((key.modifiers & term::kShift) != 0) {
      unmark_hunk_viewed_and_retreat(s, g.viewport, g.max_scroll);
    } else {
      mark_focused_hunk_viewed_and_advance(s, g.viewport, g.max_scroll);
    }
  } else if (plain(key, U'M')) {
    unmark_hunk_viewed_and_retreat(s, g.viewport, g.max_scroll);
  } else if (plain(key, U'[')) {
    toggle_fullscreen(s, Side::Old);
  } else if (plain(key, U']')) {
    toggle_fullscreen(s, Side::New);
  } else if (plain(key, U'=')) {
    s.fullscreen.reset();
    s.search_dirty = true;
  } else if (plain(key, U'y') && files) {
    if (s.selection.active()) {
      // Copies the selected text when there is a selection, then clears it. Otherwise it copies
      // the file's path.
      if (auto text = extract_selected_text(s.selection, s.current_rows())) v.effects->copy_to_clipboard(*text);
      s.clear_selection();
    } else {
      v.effects->copy_to_clipboard(s.file().path);
    }
  } else if (plain(key, U'i') && files) {
    if (auto editor = editor_for_annotate(s)) v.editor = std::move(*editor);
  } else if (plain(key, U'e') && files) {
    // Uses the working tree root when a backend gives one. A failure from running the editor goes
    // back to the caller as an error.
    const auto root = v.backend != nullptr ? v.backend->working_tree_root() : std::nullopt;
    if (auto r = v.effects->run_editor(editor_command(s, env_text("EDITOR"), root)); !r) {
      return std::unexpected(r.error());
    }
  } else if (plain(key, U'o') && files && v.pr) {
    v.effects->open_url(pull_request_file_url(*v.pr, s.file().path));
  } else if (ctrl(key, U'f')) {
    // The global search state is rebuilt from all files each time Ctrl+F is pressed.
    v.modal = Modal::global_search("Search", GlobalSearchState::build(s.files, s.tab_width));
  } else if (ctrl(key, U'p')) {
    if (files) v.modal = Modal::file_picker("Find File", file_picker_items(s));
  } else if (plain(key, U'?')) {
    v.modal = Modal::keybindings("Keybindings", help_sections());
  } else if (plain(key, U'I')) {
    if (!s.annotations.empty()) v.modal = annotations_dialog(s);
  } else if (plain(key, U's') && !s.annotations.empty()) {
    const std::size_t n = s.annotations.size();
    v.modal = Modal::confirm("Send annotations", fmt::format(
        "Exit omb and write {} {} to stdout?\n\nUse this to pipe feedback back to a coding agent.", n,
        n == 1 ? "annotation" : "annotations"));
  }
  return Outcome::Continue;
}

// The help text is written out by hand and kept apart from handle_key, so each binding change must
// be made in both places.
std::vector<KeyBindSection> help_sections() {
  return {
      {"Global",
       {{"q / esc", "Quit"},
        {"tab", "Toggle sidebar"},
        {"1 / 2", "Focus sidebar / diff"},
        {"ctrl+j / ctrl+k", "Next / previous file"},
        {"ctrl+d / ctrl+u", "Scroll half page down / up"},
        {"ctrl+p", "Open file picker"},
        {"r", "Refresh diff / PR"},
        {"y", "Copy current filename"},
        {"e", "Edit file (at hunk line if focused)"},
        {"o", "Open file in browser (PR mode)"},
        {"ctrl+l / ctrl+h", "Next / prev commit (stacked)"},
        {"?", "Show keybindings"}}},
      {"Sidebar",
       {{"j/k or up/down", "Navigate files"},
        {"h/l or left/right", "Scroll horizontally"},
        {"enter", "Open file in diff view / toggle directory"},
        {"space", "Toggle file as viewed"}}},
      {"Diff View",
       {{"j/k or up/down", "Scroll vertically"},
        {"h/l or left/right", "Scroll horizontally"},
        {"w", "Toggle watch mode"},
        {"gg / G", "Scroll to top / bottom"},
        {"{ / }", "Focus prev / next hunk"},
        {"pageup / pagedown", "Scroll by page"},
        {"space", "Mark viewed & next file"},
        {"m", "Mark hunk viewed & next hunk"},
        {"shift+m", "Unmark hunk viewed & prev hunk"},
        {"]", "Toggle new panel fullscreen"},
        {"[", "Toggle old panel fullscreen"},
        {"=", "Reset fullscreen to side-by-side"}}},
      {"Search",
       {{"/", "In-file incremental search"},
        {"ctrl+f", "Global fuzzy search (all files, with preview)"},
        {"n or down", "Next match (in-file)"},
        {"N or up", "Previous match (in-file)"},
        {"ctrl+c or esc", "Cancel search"}}},
      {"Selection & Annotations",
       {{"y", "Copy selection (or filename)"},
        {"i", "Annotate selection / hunk / file"},
        {"I", "View all annotations"},
        {"s", "Exit & send annotations to stdout"}}},
  };
}

}  // namespace ombrel_cli
