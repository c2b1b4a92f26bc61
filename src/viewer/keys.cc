// Key presses: the search prompt, the open dialog, the annotation editor,
// then the viewer's commands through their key maps (key_map.cc); what the
// dialogs' results do; the annotation editor opened and stored.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/saturating.h"
#include "term/layout.h"
#include "viewer/frame_geometry.h"
#include "viewer/key_chord.h"
#include "viewer/render/footer.h"
#include "viewer/review_marks.h"
#include "viewer/scroll_bounds.h"
#include "viewer/text_edit.h"
#include "viewer/viewer.h"

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// Shows file f and highlights its sidebar row.
void sync_sidebar_to_file(AppState& s, std::size_t f, const Geometry& g) {
  // A file index past the end of the list is ignored, so a stale index from a dialog changes
  // nothing.
  if (f >= s.files.size()) return;
  s.reveal_file(f);
  s.select_file(f);
  // When the file has no visible sidebar row, the file is still revealed and selected, but the
  // sidebar highlight and scroll keep their old values.
  if (auto pos = s.sidebar_visible_index_for_file(f)) {
    s.sidebar_selected = *pos;
    keep_sidebar_row_in_view(s, g);
  }
}

// The index of the file with `path`: `hint` when that file still has it
// (the files may have been reloaded since a dialog took the index), else
// wherever it is now; none when no file has it.
std::optional<std::size_t> file_named(const AppState& s, std::string_view path, std::size_t hint = SIZE_MAX) {
  // With the default hint of SIZE_MAX the bound check fails, so the lookup always falls through to
  // the search; if two files share a path, the first one wins.
  if (hint < s.files.size() && s.files[hint].path == path) return hint;
  auto it = std::find_if(s.files.begin(), s.files.end(), [&](const FileDiff& f) { return f.path == path; });
  if (it == s.files.end()) return std::nullopt;
  return static_cast<std::size_t>(it - s.files.begin());
}

// Handles keys while the search prompt is open; keys that change the query only set search_dirty,
// and the matches are recomputed here only on Enter.
void search_prompt_key(AppState& s, const KeyEvent& key) {
  SearchState& search = s.search;
  if (key.code == KeyCode::Char) {
    // Ctrl-W deletes a word; any other Ctrl or Alt chord is dropped without marking the query
    // changed, while a Shift-only character is typed.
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
      if (search.query.empty() || search.matches.empty()) return;
      // Takes the first match at or below the current scroll row, and wraps to match 0 when every
      // match lies above it.
      auto it = std::find_if(search.matches.begin(), search.matches.end(),
                             [&](const SearchMatch& m) { return m.row >= s.scroll; });
      const std::size_t i = it == search.matches.end() ? 0 : static_cast<std::size_t>(it - search.matches.begin());
      search.current_match = i;
      // Leaves five rows of context above the match, saturating at 0. For example, with matches at
      // rows 3, 40 and 90 and scroll 50, match 90 is chosen and scroll becomes 85; with scroll 95
      // it wraps to row 3 and scroll becomes 0.
      s.scroll = clamp16(saturating_sub(search.matches[i].row, 5));
      return;
    }
    case KeyCode::Esc:
      search.input_active = false;
      search.clear_query();
      s.search_dirty = true;
      return;
    default:
      return;
  }
}

// Keys for the annotation editor; the branch order matters because Enter with a modifier must be
// caught as a newline before plain Enter submits.
void editor_key(Viewer& v, const KeyEvent& key) {
  AnnotationEditor& e = *v.editor;
  const bool any_mod = (key.modifiers & (term::kShift | term::kControl | term::kAlt)) != 0;
  if (key.is(KeyCode::Esc) || key.is(U'c', term::kControl)) {
    // Esc or Ctrl-C drops the editor and its text without storing anything; `e` is not used after
    // this.
    v.editor.reset();
  } else if ((key.code == KeyCode::Enter && any_mod) || key.is(U'j', term::kControl)) {
    e.text_area.insert_newline();
  } else if (key.is(KeyCode::Enter) || key.is(U's', term::kControl)) {
    submit_editor(v);
  } else if (key.is(U'u', term::kControl) || (key.code == KeyCode::Backspace && (key.modifiers & term::kSuper) != 0)) {
    e.text_area.delete_to_line_start();
  } else if (key.code == KeyCode::BackTab) {
    // BackTab is passed to the text area as Shift+Tab.
    e.text_area.handle_key(KeyEvent::key(KeyCode::Tab, term::kShift));
  } else {
    e.text_area.handle_key(key);
  }
}

}  // namespace

// When there are no files, max_scroll stays 0 and the row cache is not built; otherwise
// ensure_cache runs first because max_scroll is read from state.rows.
Geometry geometry_for(AppState& state, uint16_t height, uint16_t width) {
  Geometry g{height, width, diff_viewport(height), 0};
  if (!state.files.empty()) {
    state.ensure_cache();
    g.max_scroll = clamp16(max_diff_scroll(state.rows->size(), g.viewport));
  }
  return g;
}

// Scrolls the sidebar by the least amount that shows the selected row. For example, with 10
// visible rows, scroll 0 and selected row 12, scroll becomes 3, which shows rows 3 to 12.
void keep_sidebar_row_in_view(AppState& s, const Geometry& g) {
  const std::size_t hs = sidebar_rows(g.height);
  if (s.sidebar_selected < s.sidebar_scroll) {
    s.sidebar_scroll = s.sidebar_selected;
  } else if (s.sidebar_selected >= s.sidebar_scroll + hs) {
    s.sidebar_scroll = s.sidebar_selected + 1 - hs;
  }
}

void reveal_row(AppState& s, std::optional<std::size_t> row, const Geometry& g) {
  // When no row is given, scroll is left unchanged.
  if (row) s.scroll = scroll_to_reveal(s.scroll, *row, g.viewport, g.max_scroll);
}

void keep_search_lines(Viewer& v) {
  // Lines whose making could not start are tried again at the next Ctrl-F.
  if (v.search_lines && !v.search_lines->not_started() && v.search_lines_generation == v.state.files_generation) {
    return;
  }
  v.search_lines = GlobalSearchIndexer::start(v.state.files, v.state.tab_width);
  v.search_lines_generation = v.state.files_generation;
}

void start_watching(Viewer& v) {
  auto watch = v.effects->start_watcher();
  // On failure the error becomes the notice and `watch` is null; on success the notice is cleared.
  v.state.watching = watch.has_value();
  v.state.watch_off_notice = watch ? std::string() : render::watch_off_notice(watch.error());
  v.watch = watch ? std::move(*watch) : nullptr;
}

Modal annotations_dialog(const AppState& s) {
  AnnotationList list = annotation_list(s.annotations);
  return Modal::annotations("Annotations", std::move(list.previews), std::move(list.annotations));
}

void submit_editor(Viewer& v) {
  AnnotationEditor& e = *v.editor;
  std::string text = e.text();
  // Non-empty text updates the edited note or adds a new one, keeping the original created_at when
  // there is one. Emptied text deletes an existing note and discards a new one. In every case the
  // editor closes.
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

// Picks the editor's target in order: the active selection, then the current hunk, then the whole
// file.
std::optional<AnnotationEditor> editor_for_annotate(AppState& s) {
  const std::string& path = s.file().path;
  const auto rows = s.current_rows();
  if (s.selection.active()) {
    const Side side = *s.selection.side;
    const std::size_t from = std::min(s.selection.start_row, s.selection.end_row);
    const std::size_t to = std::max(s.selection.start_row, s.selection.end_row);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    // Rows with no cell on the selection's side are skipped, so the range runs from the first to
    // the last numbered line. If no row has a number, there is no editor, but the selection is
    // cleared anyway.
    for (std::size_t r = from; r <= to && r < rows.size(); ++r) {
      const auto& cell = cell_of(rows[r], side);
      if (!cell) continue;
      if (!first) first = cell->number;
      last = cell->number;
    }
    s.clear_selection();
    if (!first) return std::nullopt;
    return AnnotationEditor(path, LineRangeTarget{side, *first, last});
  }
  const auto hunks = s.get_hunks();
  if (s.current_hunk && *s.current_hunk < hunks.size()) {
    // A file whose new content is empty is annotated on the old side.
    const Side side = s.file().new_content.empty() ? Side::Old : Side::New;
    const std::size_t start = hunks[*s.current_hunk];
    // The hunk ends where the next hunk starts, or at the last row. `last` moves to the final
    // changed row, so trailing equal rows are left out; it stays at `start` when nothing changed.
    const std::size_t end = *s.current_hunk + 1 < hunks.size() ? hunks[*s.current_hunk + 1] : rows.size();
    std::size_t last = start;
    for (std::size_t r = start; r < end; ++r) {
      if (rows[r].change_type != ChangeType::Equal) last = r;
    }
    // On the new side, the new line number is preferred and the old number is the fallback; after
    // that comes `fallback`. The start line defaults to 1, and the end line defaults to the start
    // line.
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

AnnotationEditor editor_for_existing(const Annotation& note) {
  // Carries id, text and created_at so that submit_editor updates this note and keeps its time.
  AnnotationEditor e(note.path, note.target);
  e.with_existing(note.id, note.text, note.created_at);
  return e;
}

std::vector<std::string> editor_command(AppState& s, const std::optional<std::string>& editor_env,
                                        const std::optional<std::filesystem::path>& root) {
  // The editor comes from editor_env, or vim if it is unset, and is passed as a single argv word.
  // When there is a current hunk, a +N argument opens the editor at its first row's line,
  // preferring the new number.
  std::vector<std::string> argv{editor_env.value_or("vim")};
  const auto hunks = s.get_hunks();
  if (s.current_hunk && *s.current_hunk < hunks.size()) {
    const DiffLine& row = s.current_rows()[hunks[*s.current_hunk]];
    const auto& cell = row.new_line ? row.new_line : row.old_line;
    if (cell) argv.push_back(fmt::format("+{}", cell->number));
  }
  // A path joined to the root is absolute, so it can never pass for an
  // option or a command of the editor.
  const std::string path(stored_path(s.file()));
  argv.push_back(root ? (*root / path).string() : path);
  return argv;
}

Outcome apply_modal_result(Viewer& v, const ModalResult& result, const Geometry& g) {
  AppState& s = v.state;
  // Returns a pointer into s.annotations, or nullptr for an id that no longer exists.
  auto find_note = [&](std::uint64_t id) -> const Annotation* {
    auto it = std::find_if(s.annotations.begin(), s.annotations.end(), [&](const Annotation& a) { return a.id == id; });
    return it == s.annotations.end() ? nullptr : &*it;
  };
  auto select_by_path = [&](const std::string& path) {
    if (auto f = file_named(s, path)) s.select_file(*f);
  };
  Outcome outcome = Outcome::Continue;
  // `keep` holds the modal open after the result is applied; otherwise it closes unless the
  // outcome is an exit.
  bool keep = false;
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        namespace mr = modal_result;
        if constexpr (std::is_same_v<T, mr::Confirmed>) {
          outcome = Outcome::ConfirmedExit;
        } else if constexpr (std::is_same_v<T, mr::JumpToFile>) {
          if (auto f = file_named(s, r.path, r.file_index)) sync_sidebar_to_file(s, *f, g);
        } else if constexpr (std::is_same_v<T, mr::JumpToSearchHit>) {
          if (auto f = file_named(s, r.path, r.file_index)) {
            sync_sidebar_to_file(s, *f, g);
            // The line by its number, in case a reload moved it; else the
            // row the dialog saw.
            const auto all = s.current_rows();
            // For example, with 100 rows and 30 sidebar rows the limit is 70, so a hit on row 85
            // scrolls to 70.
            const std::size_t row = find_sbs_index_for_line(all, r.side, r.line_number).value_or(r.row_index);
            const std::size_t limit = saturating_sub(all.size(), sidebar_rows(g.height));
            s.scroll = all.empty() ? 0 : clamp16(std::min(row, limit));
          }
        } else if constexpr (std::is_same_v<T, mr::JumpToAnnotation>) {
          if (const Annotation* note = find_note(r.id)) {
            // A copy is used, so nothing below reads through a pointer into s.annotations.
            const Annotation copy = *note;
            select_by_path(copy.path);
            if (const auto* range = std::get_if<LineRangeTarget>(&copy.target)) {
              // A row is revealed only if the note's file was found and selected. Geometry is
              // recomputed because the newly selected file has its own rows and max_scroll.
              if (!s.files.empty() && s.file().path == copy.path) {
                const Geometry now = geometry_for(s, g.height, g.width);
                reveal_row(s, find_sbs_index_for_line(s.current_rows(), range->side, range->start_line), now);
              }
            }
          }
        } else if constexpr (std::is_same_v<T, mr::EditAnnotation>) {
          if (const Annotation* note = find_note(r.id)) {
            const Annotation copy = *note;
            // The modal closes next, so later keys reach the editor, which handle_key checks only
            // after the modal.
            v.editor = editor_for_existing(copy);
            select_by_path(copy.path);
          }
        } else if constexpr (std::is_same_v<T, mr::DeleteAnnotation>) {
          s.remove_annotation(r.id);
          // The dialog is rebuilt from the remaining notes; after the last one is deleted it
          // closes.
          if (!s.annotations.empty()) {
            v.modal = annotations_dialog(s);
            keep = true;
          }
        } else if constexpr (std::is_same_v<T, mr::CopyAnnotations>) {
          v.effects->copy_to_clipboard(s.format_annotations_for_export());
        } else if constexpr (std::is_same_v<T, mr::ExportAnnotations>) {
          auto written = write_file_atomic(r.path, s.format_annotations_for_export());
          // On a failed write, an open annotations dialog shows the error and stays open; any
          // other modal, or a successful write, closes.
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

// Priority order: search prompt, then modal, then editor, then the key maps. Only a binding's
// action can return an error.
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
  // Any key other than a plain g clears pending_g, so a gg sequence needs two g presses in a row.
  if (!chord::plain(U'g').matches(key)) s.pending_g = false;
  s.selection_hint = false;
  if (const ViewerKeyBinding* b = find_viewer_binding(s.focus, key)) return b->action(v, g);
  return Outcome::Continue;
}

}  // namespace ombrel_cli
