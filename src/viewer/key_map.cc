// The viewer's key maps: its commands, one function each, the keys of each
// pane and of the whole viewer that run them, and the keybindings help
// that names those keys.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/saturating.h"
#include "term/layout.h"
#include "viewer/key_chord.h"
#include "viewer/review_marks.h"
#include "viewer/scroll_bounds.h"
#include "viewer/viewer.h"

namespace ombrel_cli {

// The viewer's commands, one function each, and the key maps that bind
// them. A namespace of its own keeps their short names out of the other
// sources of a unity batch.
namespace viewer_keys {

using namespace chord;
using term::KeyCode;

namespace {

using Result = std::expected<Outcome, IoError>;

// sidebar_visible maps a visible position to an index in sidebar_items; a directory row gives
// null. `pos` must be below sidebar_visible.size(), since it is not checked.
const SidebarFile* visible_file_row(const AppState& s, std::size_t pos) {
  return std::get_if<SidebarFile>(&s.sidebar_items[s.sidebar_visible[pos]]);
}

// The row at `pos` must be a file row, because its result is dereferenced without a check.
void open_sidebar_row(AppState& s, std::size_t pos, const Geometry& g) {
  s.sidebar_selected = pos;
  s.select_file(visible_file_row(s, pos)->file_index);
  // The sidebar is scrolled after the selection changes, so the new highlight stays on screen.
  keep_sidebar_row_in_view(s, g);
}

void step_file(AppState& s, bool forward, const Geometry& g) {
  if (s.files.empty()) return;
  const std::size_t n = s.sidebar_visible.size();
  if (forward) {
    // Directory rows are skipped; at the last file nothing happens, since there is no wrap-around.
    for (std::size_t pos = s.sidebar_selected + 1; pos < n; ++pos) {
      if (visible_file_row(s, pos) != nullptr) return open_sidebar_row(s, pos, g);
    }
  } else {
    // `pos-- > 0` tests first and then decrements, so with sidebar_selected = 3 the loop checks 2,
    // 1, 0. The min keeps a stale selection past the list's end in range.
    for (std::size_t pos = std::min(s.sidebar_selected, n); pos-- > 0;) {
      if (visible_file_row(s, pos) != nullptr) return open_sidebar_row(s, pos, g);
    }
  }
}

// Looks after the current row first, then wraps to the rows above it; the current row itself is
// never chosen again.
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

void focus_hunk(AppState& s, bool forward, const Geometry& g) {
  if (s.files.empty()) return;
  // Any active text selection is dropped before jumping to another hunk.
  s.clear_selection();
  const auto hunks = s.get_hunks();
  if (hunks.empty()) return;
  std::size_t h;
  if (forward) {
    if (s.current_hunk) {
      // With a focused hunk, stepping past the last one keeps it on the last one.
      h = std::min(*s.current_hunk + 1, hunks.size() - 1);
    } else {
      // With no focused hunk, the search starts from the view. Example: scroll = 12 and hunks
      // starting at rows {3, 10, 30}: the first start above 17 is 30, so h = 2. If none lies
      // below, it wraps to hunk 0.
      auto it = std::find_if(hunks.begin(), hunks.end(), [&](std::size_t r) { return r > s.scroll + 5u; });
      h = it == hunks.end() ? 0 : static_cast<std::size_t>(it - hunks.begin());
    }
  } else {
    if (s.current_hunk) {
      h = *s.current_hunk > 0 ? *s.current_hunk - 1 : 0;
    } else {
      // saturating_sub keeps the limit at 0 near the top instead of wrapping around. With scroll =
      // 12 the limit is 7, so the last start below it is 3 and h = 0; if none is found, h stays on
      // the last hunk.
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
  // The chosen hunk becomes the focused one, so the next `{` or `}` steps from it.
  s.scroll = scroll_to_hunk(s.scroll, hunks[h], g.viewport, g.max_scroll);
}

void toggle_fullscreen(AppState& s, Side side) {
  if (s.files.empty()) return;
  const std::string& text = side == Side::Old ? s.file().old_content : s.file().new_content;
  if (text.empty()) return;
  // Pressing the same side again returns to side by side; a side with no text never goes full
  // screen.
  s.fullscreen = s.fullscreen == side ? std::nullopt : std::optional(side);
  // The shown panes change, so the in-file search is flagged to be redone, as reset_fullscreen and
  // cancel also do.
  s.search_dirty = true;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // An unset variable gives nullopt; a set but empty one gives an empty string.
  return std::string(value);
}

Result quit(Viewer&, const Geometry&) { return Outcome::Quit; }

// Esc and Control+c: the selection, else the search, else the viewer.
Result cancel(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  // Each press clears one layer: the selection first, then the query, and only then does it quit.
  if (s.selection.active()) {
    s.clear_selection();
  } else if (!s.search.query.empty()) {
    s.search.input_active = false;
    s.search.clear_query();
    s.search_dirty = true;
  } else {
    return Outcome::Quit;
  }
  return Outcome::Continue;
}

Result toggle_sidebar(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  s.show_sidebar = !s.show_sidebar;
  // Hiding the sidebar moves the focus to the diff, so keys do not go to a hidden pane.
  if (!s.show_sidebar) s.focus = Focus::DiffView;
  return Outcome::Continue;
}

Result focus_sidebar(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  s.focus = Focus::Sidebar;
  s.show_sidebar = true;
  const SidebarItem* item = s.selected_sidebar_item();
  // When the highlight is on a directory or on nothing, it moves to the first file row; with no
  // file row it is left as it was.
  if (item == nullptr || !std::holds_alternative<SidebarFile>(*item)) {
    for (std::size_t pos = 0; pos < s.sidebar_visible.size(); ++pos) {
      if (visible_file_row(s, pos) != nullptr) {
        s.sidebar_selected = pos;
        break;
      }
    }
  }
  return Outcome::Continue;
}

Result focus_diff(Viewer& v, const Geometry&) {
  v.state.focus = Focus::DiffView;
  return Outcome::Continue;
}

Result next_file(Viewer& v, const Geometry& g) {
  step_file(v.state, true, g);
  return Outcome::Continue;
}

Result previous_file(Viewer& v, const Geometry& g) {
  step_file(v.state, false, g);
  return Outcome::Continue;
}

Result previous_commit(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  // Both commit steps stay inside stacked_commits, so at either end the key does nothing.
  if (s.stacked_mode && s.stacked_index > 0) navigate_stacked_commit(s, s.stacked_index - 1, v.options, *v.backend);
  return Outcome::Continue;
}

Result next_commit(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  if (s.stacked_mode && s.stacked_index + 1 < s.stacked_commits.size()) {
    navigate_stacked_commit(s, s.stacked_index + 1, v.options, *v.backend);
  }
  return Outcome::Continue;
}

Result scroll_down(Viewer& v, const Geometry& g) {
  // sat_add keeps the uint16_t from wrapping, and the min holds the view at max_scroll.
  v.state.scroll = std::min<uint16_t>(term::sat_add(v.state.scroll, 1), g.max_scroll);
  return Outcome::Continue;
}

Result scroll_up(Viewer& v, const Geometry&) {
  v.state.scroll = term::sat_sub(v.state.scroll, 1);
  return Outcome::Continue;
}

// Down in the diff: the next match while there is a query, else a row.
Result next_match_or_scroll_down(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  // With no query the arrows scroll; with one they jump between matches.
  if (s.search.query.empty()) return scroll_down(v, g);
  // The matches are brought up to date before stepping, so find_next works on the current file and
  // layout.
  s.update_search_matches();
  reveal_row(s, s.search.find_next(), g);
  return Outcome::Continue;
}

Result previous_match_or_scroll_up(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  if (s.search.query.empty()) return scroll_up(v, g);
  s.update_search_matches();
  reveal_row(s, s.search.find_prev(), g);
  return Outcome::Continue;
}

Result scroll_left(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  // Horizontal scrolling moves 4 columns at a time and is ignored while lines wrap; sat_sub stops
  // at column 0.
  if (!s.wrap_lines) s.h_scroll = term::sat_sub(s.h_scroll, 4);
  return Outcome::Continue;
}

Result scroll_right(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  if (!s.wrap_lines) {
    s.h_scroll = term::sat_add(s.h_scroll, 4);
    // The clamp after the add keeps the offset within what the current width can show.
    clamp_h_scroll(s, g.width);
  }
  return Outcome::Continue;
}

Result sidebar_down(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  // Stops on the last visible row, without wrapping.
  if (s.sidebar_selected + 1 < s.sidebar_visible.size()) {
    ++s.sidebar_selected;
    keep_sidebar_row_in_view(s, g);
  }
  return Outcome::Continue;
}

Result sidebar_up(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  if (s.sidebar_selected > 0) {
    --s.sidebar_selected;
    // Moving up only needs to scroll when the highlight rises above the first shown row.
    if (s.sidebar_selected < s.sidebar_scroll) s.sidebar_scroll = s.sidebar_selected;
  }
  return Outcome::Continue;
}

Result sidebar_scroll_left(Viewer& v, const Geometry&) {
  v.state.sidebar_h_scroll = term::sat_sub(v.state.sidebar_h_scroll, 4);
  return Outcome::Continue;
}

Result sidebar_scroll_right(Viewer& v, const Geometry& g) {
  v.state.sidebar_h_scroll = term::sat_add(v.state.sidebar_h_scroll, 4);
  clamp_sidebar_h_scroll(v.state, g.width);
  return Outcome::Continue;
}

// Enter on the highlighted row: a file opens in the diff, a directory
// folds or unfolds.
Result open_sidebar_item(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  // With nothing highlighted, Enter does nothing.
  if (const SidebarItem* item = s.selected_sidebar_item()) {
    if (const auto* f = std::get_if<SidebarFile>(item)) {
      s.select_file(f->file_index);
      s.focus = Focus::DiffView;
    } else {
      // A directory row holds a SidebarDirectory, so std::get cannot throw here; the row count
      // changes, so the highlight is put back in view.
      s.toggle_directory(std::get<SidebarDirectory>(*item).path);
      keep_sidebar_row_in_view(s, g);
    }
  }
  return Outcome::Continue;
}

Result page_up(Viewer& v, const Geometry&) {
  // Paging moves a fixed 20 rows whatever the viewport; page_down is also held at max_scroll.
  v.state.scroll = term::sat_sub(v.state.scroll, 20);
  return Outcome::Continue;
}

Result page_down(Viewer& v, const Geometry& g) {
  v.state.scroll = std::min<uint16_t>(term::sat_add(v.state.scroll, 20), g.max_scroll);
  return Outcome::Continue;
}

Result half_page_down(Viewer& v, const Geometry& g) {
  // Half the viewport, rounded down: a viewport of 41 rows scrolls by 20.
  v.state.scroll = std::min<uint16_t>(term::sat_add(v.state.scroll, g.viewport / 2), g.max_scroll);
  return Outcome::Continue;
}

Result half_page_up(Viewer& v, const Geometry& g) {
  v.state.scroll = term::sat_sub(v.state.scroll, g.viewport / 2);
  return Outcome::Continue;
}

// "g" waits for a second "g", which goes to the top.
Result top_after_g(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  // The first g only arms pending_g; a second g goes to the top and disarms it.
  if (s.pending_g) {
    s.scroll = 0;
    s.pending_g = false;
  } else {
    s.pending_g = true;
  }
  return Outcome::Continue;
}

Result bottom(Viewer& v, const Geometry& g) {
  // Jumps to max_scroll, the last position the geometry allows.
  v.state.scroll = g.max_scroll;
  return Outcome::Continue;
}

Result next_hunk(Viewer& v, const Geometry& g) {
  focus_hunk(v.state, true, g);
  return Outcome::Continue;
}

Result previous_hunk(Viewer& v, const Geometry& g) {
  focus_hunk(v.state, false, g);
  return Outcome::Continue;
}

Result start_search(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  s.search.input_active = true;
  // A new search starts from an empty query rather than editing the old one.
  s.search.clear_query();
  s.search_dirty = true;
  return Outcome::Continue;
}

Result next_match(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  s.update_search_matches();
  // Unlike the arrow keys, n and N do nothing with an empty query.
  if (!s.search.query.empty()) reveal_row(s, s.search.find_next(), g);
  return Outcome::Continue;
}

Result previous_match(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  s.update_search_matches();
  if (!s.search.query.empty()) reveal_row(s, s.search.find_prev(), g);
  return Outcome::Continue;
}

Result reload(Viewer& v, const Geometry&) {
  v.state.reload_pending = true;
  return Outcome::Continue;
}

// Watching is for local diffs only.
Result toggle_watch(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  // A pull request under review (v.pr set) has no local files to watch, so the key is ignored.
  if (v.pr) return Outcome::Continue;
  if (!s.watching) {
    start_watching(v);
  } else {
    s.watching = false;
    // Resetting `watch` drops the watcher, so no more changes are picked up.
    v.watch.reset();
  }
  return Outcome::Continue;
}

// Space in the diff: the file viewed (then the next unviewed one) or not.
Result toggle_file_viewed_and_advance(Viewer& v, const Geometry& g) {
  AppState& s = v.state;
  if (s.files.empty()) return Outcome::Continue;
  const std::size_t f = s.current_file;
  toggle_file_viewed(s, f, v.pr.has_value());
  // Only marking moves on to the next unviewed file; unmarking stays on this one.
  if (s.viewed_files.contains(f)) next_unviewed_file(s, g);
  return Outcome::Continue;
}

// Space in the sidebar: the highlighted file, or every file of a directory.
Result toggle_row_viewed(Viewer& v, const Geometry&) {
  toggle_sidebar_viewed(v.state, v.pr.has_value());
  return Outcome::Continue;
}

Result mark_hunk(Viewer& v, const Geometry& g) {
  mark_focused_hunk_viewed_and_advance(v.state, g.viewport, g.max_scroll);
  return Outcome::Continue;
}

Result unmark_hunk(Viewer& v, const Geometry& g) {
  unmark_hunk_viewed_and_retreat(v.state, g.viewport, g.max_scroll);
  return Outcome::Continue;
}

Result fullscreen_old(Viewer& v, const Geometry&) {
  toggle_fullscreen(v.state, Side::Old);
  return Outcome::Continue;
}

Result fullscreen_new(Viewer& v, const Geometry&) {
  toggle_fullscreen(v.state, Side::New);
  return Outcome::Continue;
}

Result reset_fullscreen(Viewer& v, const Geometry&) {
  v.state.fullscreen.reset();
  v.state.search_dirty = true;
  return Outcome::Continue;
}

// The selection's text (then no selection), else the file's path.
Result copy(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  if (s.files.empty()) return Outcome::Continue;
  if (s.selection.active()) {
    // When extract_selected_text gives nothing, nothing is copied, but the selection is still
    // cleared.
    if (auto text = extract_selected_text(s.selection, s.current_rows())) v.effects->copy_to_clipboard(*text);
    s.clear_selection();
  } else {
    v.effects->copy_to_clipboard(s.file().path);
  }
  return Outcome::Continue;
}

Result annotate(Viewer& v, const Geometry&) {
  if (v.state.files.empty()) return Outcome::Continue;
  if (auto editor = editor_for_annotate(v.state)) v.editor = std::move(*editor);
  return Outcome::Continue;
}

Result edit_file(Viewer& v, const Geometry&) {
  AppState& s = v.state;
  if (s.files.empty()) return Outcome::Continue;
  // Without a backend the editor gets no working-tree root.
  const auto root = v.backend != nullptr ? v.backend->working_tree_root() : std::nullopt;
  // A failure to run the editor is returned as the command's error rather than ignored.
  if (auto r = v.effects->run_editor(editor_command(s, env_text("EDITOR"), root)); !r) {
    return std::unexpected(r.error());
  }
  return Outcome::Continue;
}

Result open_in_browser(Viewer& v, const Geometry&) {
  // Opens only with a pull request and at least one file, since the link needs both.
  if (!v.state.files.empty() && v.pr) v.effects->open_url(pull_request_file_url(*v.pr, v.state.file().path));
  return Outcome::Continue;
}

Result search_all_files(Viewer& v, const Geometry&) {
  // keep_search_lines runs first, so the dialog's state is built on the indexer kept in
  // v.search_lines.
  keep_search_lines(v);
  v.modal = Modal::global_search("Search", GlobalSearchState(v.search_lines));
  return Outcome::Continue;
}

Result pick_file(Viewer& v, const Geometry&) {
  // With no files there is nothing to pick, so no picker opens.
  if (!v.state.files.empty()) v.modal = Modal::file_picker("Find File", file_picker_items(v.state));
  return Outcome::Continue;
}

Result show_keybindings(Viewer& v, const Geometry&) {
  v.modal = Modal::keybindings("Keybindings", help_sections());
  return Outcome::Continue;
}

Result list_annotations(Viewer& v, const Geometry&) {
  // With no annotations the list dialog does not open.
  if (!v.state.annotations.empty()) v.modal = annotations_dialog(v.state);
  return Outcome::Continue;
}

Result send_annotations(Viewer& v, const Geometry&) {
  const std::size_t n = v.state.annotations.size();
  if (n == 0) return Outcome::Continue;
  // The count picks singular or plural, for example "1 annotation" against "3 annotations".
  v.modal = Modal::confirm("Send annotations", fmt::format(
      "Exit omb and write {} {} to stdout?\n\nUse this to pipe feedback back to a coding agent.", n,
      n == 1 ? "annotation" : "annotations"));
  return Outcome::Continue;
}

}  // namespace

// The keys that work whichever pane has the focus.
constexpr ViewerKeyBinding kGlobalKeys[] = {
    {plain(U'q'), quit, "q"},
    {plain(KeyCode::Esc), cancel, "esc"},
    {ctrl(U'c'), cancel, "ctrl+c"},
    {plain(KeyCode::Tab), toggle_sidebar, "tab"},
    {plain(U'1'), focus_sidebar, "1"},
    {plain(U'2'), focus_diff, "2"},
    {ctrl(U'j'), next_file, "ctrl+j"},
    {ctrl(U'k'), previous_file, "ctrl+k"},
    {ctrl(U'h'), previous_commit, "ctrl+h"},
    {ctrl(U'l'), next_commit, "ctrl+l"},
    {plain(KeyCode::PageUp), page_up, "pageup"},
    {plain(KeyCode::PageDown), page_down, "pagedown"},
    {ctrl(U'd'), half_page_down, "ctrl+d"},
    {ctrl(U'u'), half_page_up, "ctrl+u"},
    {plain(U'g'), top_after_g, "gg"},
    {plain(U'G'), bottom, "G"},
    {plain(U'}'), next_hunk, "}"},
    {plain(U'{'), previous_hunk, "{"},
    {plain(U'/'), start_search, "/"},
    {plain(U'n'), next_match, "n"},
    {plain(U'N'), previous_match, "N"},
    {plain(U'r'), reload, "r"},
    {plain(U'w'), toggle_watch, "w"},
    {shifted(U'm'), unmark_hunk, "shift+m"},
    {plain(U'm'), mark_hunk, "m"},
    {plain(U'M'), unmark_hunk, "shift+m"},
    {plain(U'['), fullscreen_old, "["},
    {plain(U']'), fullscreen_new, "]"},
    {plain(U'='), reset_fullscreen, "="},
    {plain(U'y'), copy, "y"},
    {plain(U'i'), annotate, "i"},
    {plain(U'e'), edit_file, "e"},
    {plain(U'o'), open_in_browser, "o"},
    {ctrl(U'f'), search_all_files, "ctrl+f"},
    {ctrl(U'p'), pick_file, "ctrl+p"},
    {plain(U'?'), show_keybindings, "?"},
    {plain(U'I'), list_annotations, "I"},
    {plain(U's'), send_annotations, "s"},
};

// The sidebar's keys, looked up before the global ones.
constexpr ViewerKeyBinding kSidebarKeys[] = {
    {plain(U'j'), sidebar_down, "j"},
    {plain(KeyCode::Down), sidebar_down, "down"},
    {plain(U'k'), sidebar_up, "k"},
    {plain(KeyCode::Up), sidebar_up, "up"},
    {plain(U'h'), sidebar_scroll_left, "h"},
    {plain(KeyCode::Left), sidebar_scroll_left, "left"},
    {plain(U'l'), sidebar_scroll_right, "l"},
    {plain(KeyCode::Right), sidebar_scroll_right, "right"},
    {plain(KeyCode::Enter), open_sidebar_item, "enter"},
    {plain(U' '), toggle_row_viewed, "space"},
};

// The diff view's keys, looked up before the global ones.
constexpr ViewerKeyBinding kDiffViewKeys[] = {
    {plain(U'j'), scroll_down, "j"},
    {plain(KeyCode::Down), next_match_or_scroll_down, "down"},
    {plain(U'k'), scroll_up, "k"},
    {plain(KeyCode::Up), previous_match_or_scroll_up, "up"},
    {plain(U'h'), scroll_left, "h"},
    {plain(KeyCode::Left), scroll_left, "left"},
    {plain(U'l'), scroll_right, "l"},
    {plain(KeyCode::Right), scroll_right, "right"},
    {plain(U' '), toggle_file_viewed_and_advance, "space"},
};

}  // namespace viewer_keys

// KeyContext::Global breaks out of the switch to the global table; any value the switch does not
// name also gets it.
std::span<const ViewerKeyBinding> key_map(KeyContext context) {
  switch (context) {
    case KeyContext::Sidebar:
      return viewer_keys::kSidebarKeys;
    case KeyContext::DiffView:
      return viewer_keys::kDiffViewKeys;
    case KeyContext::Global:
      break;
  }
  return viewer_keys::kGlobalKeys;
}

const ViewerKeyBinding* find_viewer_binding(Focus focus, const term::KeyEvent& key) {
  // Any focus other than the sidebar uses the diff view's keys.
  const KeyContext pane = focus == Focus::Sidebar ? KeyContext::Sidebar : KeyContext::DiffView;
  // The pane's table is tried first, so j in the sidebar moves the highlight and never reaches a
  // global binding; the global table is used only when the pane has no match.
  if (const ViewerKeyBinding* b = find_binding(key_map(pane), key)) return b;
  return find_binding(key_map(KeyContext::Global), key);
}

// The help text is written out here and not built from the tables' labels, so a change to a key
// map must be made here as well.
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
