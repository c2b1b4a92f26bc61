/*
 * Implements AppState. The current file's rows and hunk starts are cached, keyed by current_file,
 * and invalidate_cache drops them. Highlighters and scope indexes are built on first use. Sidebar
 * visibility follows the collapsed directories, and the highlighted row is kept when they change.
 * reload carries marks, notes and the focus to a new file list by path. Search matches are
 * recomputed only when search_dirty is set. Any change to sidebar_items or collapsed_dirs must be
 * followed by rebuild_sidebar_visible, because sidebar_selected indexes sidebar_visible.
 */
#include "viewer/state.h"

#include <algorithm>

namespace ombrel_cli {
namespace {

const std::string& item_path(const SidebarItem& item) {
  return std::visit([](const auto& i) -> const std::string& { return i.path; }, item);
}

bool is_file_row(const SidebarItem& item, std::size_t file_index) {
  const auto* f = std::get_if<SidebarFile>(&item);
  return f != nullptr && f->file_index == file_index;
}

}  // namespace

// Items must come in tree order, with a directory's descendants right after it. A stack holds the
// collapsed directory that currently hides rows.
std::vector<std::size_t> build_sidebar_visible_indices(std::span<const SidebarItem> items,
                                                       const std::set<std::string>& collapsed) {
  std::vector<std::size_t> out;
  std::vector<std::string> stack;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Leaving a collapsed directory's subtree pops it. The "/" keeps "lib2" from counting as
    // inside "lib".
    const std::string& path = item_path(items[i]);
    while (!stack.empty() && !path.starts_with(stack.back() + "/")) stack.pop_back();
    // A non-empty stack means a collapsed ancestor hides this row. Directories nested inside it
    // are never pushed.
    if (!stack.empty()) continue;
    out.push_back(i);
    if (const auto* d = std::get_if<SidebarDirectory>(&items[i]); d != nullptr && collapsed.contains(d->path)) {
      stack.push_back(d->path);
    }
  }
  return out;
}

// A hunk starts at each changed row that follows an unchanged row or begins the file. For rows
// Equal, Modified, Modified, Equal, Insert the starts are 1 and 4.
std::vector<std::size_t> hunk_starts(std::span<const DiffLine> rows) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].change_type == ChangeType::Equal) continue;
    if (i == 0 || rows[i - 1].change_type == ChangeType::Equal) out.push_back(i);
  }
  return out;
}

bool AppState::select_file(std::size_t index) {
  current_file = index;
  fullscreen.reset();
  clear_selection();
  // This also bumps cache_generation and marks the search dirty, so the matches found for the
  // previous file are redone.
  invalidate_cache();
  const auto hunks_now = get_hunks();
  h_scroll = 0;
  if (hunks_now.empty()) {
    scroll = 0;
    current_hunk.reset();
    return false;
  }
  // The scroll leaves 5 rows of context above the first hunk: a hunk at row 12 gives 7, and one at
  // row 3 gives 0.
  scroll = static_cast<uint16_t>(std::min<std::size_t>(hunks_now.front() > 5 ? hunks_now.front() - 5 : 0, 65535));
  current_hunk = 0;
  return true;
}

void AppState::invalidate_cache() {
  rows.reset();
  hunks.reset();
  row_count.reset();
  highlighters.reset();
  scope_indexes.reset();
  ++cache_generation;
  search_dirty = true;
}

void AppState::ensure_cache() {
  if (files.empty()) return;
  // current_file must index files. The rows, hunks and row_count are rebuilt together, so they
  // always describe the same file.
  if (rows && rows_file == current_file) return;
  rows = compute_file_rows(files[current_file], tab_width);
  rows_file = current_file;
  hunks = hunk_starts(*rows);
  hunks_file = current_file;
  row_count = std::pair{current_file, rows->size()};
}

std::span<const DiffLine> AppState::current_rows() {
  ensure_cache();
  if (!rows) return {};
  return *rows;
}

std::span<const std::size_t> AppState::get_hunks() {
  ensure_cache();
  if (!hunks) return {};
  return *hunks;
}

const HighlighterPair& AppState::get_highlighters() {
  // The highlighters are cached per file apart from the rows, and are rebuilt when current_file
  // moved without an invalidate.
  if (!highlighters || highlighters_file != current_file) {
    const FileDiff& f = files[current_file];
    highlighters = HighlighterPair{highlight::FileHighlighter(f.old_content, f.path),
                                   highlight::FileHighlighter(f.new_content, f.path)};
    highlighters_file = current_file;
  }
  return *highlighters;
}

const ScopeIndexPair& AppState::get_scope_indexes() {
  if (!scope_indexes || scope_indexes_file != current_file) {
    const FileDiff& f = files[current_file];
    // With context lines off, an empty default pair is cached, so no file is parsed.
    if (context_lines_enabled) {
      scope_indexes = ScopeIndexPair{ScopeIndex(f.old_content, f.path), ScopeIndex(f.new_content, f.path)};
    } else {
      scope_indexes = ScopeIndexPair{};
    }
    scope_indexes_file = current_file;
  }
  return *scope_indexes;
}

const SidebarItem* AppState::selected_sidebar_item() const {
  // sidebar_selected counts visible rows, so it is mapped through sidebar_visible first.
  if (sidebar_selected >= sidebar_visible.size()) return nullptr;
  const std::size_t i = sidebar_visible[sidebar_selected];
  return i < sidebar_items.size() ? &sidebar_items[i] : nullptr;
}

void AppState::rebuild_sidebar_visible() {
  // Collapsed entries whose directory is no longer in the tree are forgotten, so they cannot hide
  // a directory with the same path that appears later.
  std::erase_if(collapsed_dirs, [&](const std::string& path) {
    return std::none_of(sidebar_items.begin(), sidebar_items.end(), [&](const SidebarItem& item) {
      const auto* d = std::get_if<SidebarDirectory>(&item);
      return d != nullptr && d->path == path;
    });
  });
  sidebar_visible = build_sidebar_visible_indices(sidebar_items, collapsed_dirs);
  if (sidebar_visible.empty()) {
    sidebar_selected = 0;
    sidebar_scroll = 0;
    return;
  }
  const std::size_t last = sidebar_visible.size() - 1;
  // The current file's row is preferred. If it is hidden, the old selection is kept within the
  // last visible row.
  if (auto pos = sidebar_visible_index_for_file(current_file)) {
    sidebar_selected = *pos;
  } else {
    sidebar_selected = std::min(sidebar_selected, last);
  }
  sidebar_scroll = std::min(sidebar_scroll, last);
}

void AppState::toggle_directory(const std::string& path) {
  std::optional<SidebarItem> highlighted;
  // The highlighted item is copied by value, because positions in sidebar_visible shift when the
  // tree is rebuilt.
  if (const SidebarItem* item = selected_sidebar_item()) highlighted = *item;
  auto rehighlight = [&] {
    if (!highlighted) return;
    for (std::size_t pos = 0; pos < sidebar_visible.size(); ++pos) {
      const SidebarItem& item = sidebar_items[sidebar_visible[pos]];
      // A row matches when it is of the same kind and has the same directory path or file index.
      if (item.index() != highlighted->index()) continue;
      const bool same = std::holds_alternative<SidebarDirectory>(item)
                            ? std::get<SidebarDirectory>(item).path == std::get<SidebarDirectory>(*highlighted).path
                            : std::get<SidebarFile>(item).file_index == std::get<SidebarFile>(*highlighted).file_index;
      if (same) {
        sidebar_selected = pos;
        return;
      }
    }
  };
  // If the path was collapsed, erasing it expands it, and the highlight is found again in the
  // longer list.
  if (collapsed_dirs.erase(path) > 0) {
    rebuild_sidebar_visible();
    rehighlight();
    return;
  }
  collapsed_dirs.insert(path);
  rebuild_sidebar_visible();
  // Collapsing a directory that holds the highlighted row moves the highlight onto that directory,
  // because the row it was on is now hidden.
  if (!path.empty() && highlighted && item_path(*highlighted).starts_with(path + "/")) {
    for (std::size_t pos = 0; pos < sidebar_visible.size(); ++pos) {
      const auto* d = std::get_if<SidebarDirectory>(&sidebar_items[sidebar_visible[pos]]);
      if (d != nullptr && d->path == path) {
        sidebar_selected = pos;
        return;
      }
    }
  }
  rehighlight();
}

void AppState::reveal_file(std::size_t index) {
  if (index >= files.size()) return;
  const std::string& path = files[index].path;
  // Every ancestor directory is expanded: for "a/b/c.rs" that erases "a" and "a/b".
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    collapsed_dirs.erase(path.substr(0, slash));
  }
  rebuild_sidebar_visible();
  if (auto pos = sidebar_visible_index_for_file(index)) sidebar_selected = *pos;
}

std::optional<std::size_t> AppState::sidebar_visible_index_for_file(std::size_t index) const {
  for (std::size_t pos = 0; pos < sidebar_visible.size(); ++pos) {
    if (is_file_row(sidebar_items[sidebar_visible[pos]], index)) return pos;
  }
  return std::nullopt;
}

void AppState::recount_totals() {
  total_added = 0;
  total_removed = 0;
  for (const FileDiff& f : files) {
    if (f.is_binary) continue;
    const auto [added, removed] = count_added_removed(old_compared(f), new_compared(f));
    total_added += added;
    total_removed += removed;
  }
}

void AppState::reload(std::vector<FileDiff> new_files, std::optional<std::set<std::string>> changed_paths) {
  std::optional<std::string> current_path;
  if (current_file < files.size()) current_path = files[current_file].path;
  const uint16_t old_scroll = scroll;
  const uint16_t old_h_scroll = h_scroll;

  // Marks are kept by path, because indices change with the new list.
  std::set<std::string> viewed_paths;
  for (std::size_t i : viewed_files) {
    if (i < files.size()) viewed_paths.insert(files[i].path);
  }
  // Changed files lose their file and hunk marks. Without changed_paths, all marks are kept.
  if (changed_paths) {
    for (const std::string& p : *changed_paths) {
      viewed_paths.erase(p);
      viewed_hunks.erase(p);
    }
  }

  files = std::move(new_files);
  ++files_generation;
  recount_totals();
  sidebar_items = build_file_tree(files);

  std::set<std::string> present;
  for (const FileDiff& f : files) present.insert(f.path);
  // Notes and hunk marks of files that are gone are dropped. File marks are rebuilt from the saved
  // paths below.
  std::erase_if(annotations, [&](const Annotation& a) { return !present.contains(a.path); });
  std::erase_if(viewed_hunks, [&](const auto& entry) { return !present.contains(entry.first); });

  viewed_files.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (viewed_paths.contains(files[i].path)) viewed_files.insert(i);
  }

  if (current_path) {
    auto it = std::find_if(files.begin(), files.end(), [&](const FileDiff& f) { return f.path == *current_path; });
    // A current file that has vanished falls back to file 0.
    current_file = it == files.end() ? 0 : static_cast<std::size_t>(it - files.begin());
  }
  if (!files.empty()) current_file = std::min(current_file, files.size() - 1);

  rebuild_sidebar_visible();
  reload_pending = false;
  // This runs after current_file is settled, so ensure_cache below builds the rows of the file
  // that stays current.
  invalidate_cache();

  if (!files.empty()) {
    ensure_cache();
    const std::size_t count = rows->size();
    // The old scroll is kept but limited to the row count minus 10. For 25 rows the limit is 15;
    // for 10 rows or fewer it is 0.
    const std::size_t limit = count > 10 ? count - 10 : 0;
    scroll = static_cast<uint16_t>(std::min<std::size_t>(old_scroll, limit));
    h_scroll = old_h_scroll;
  }
}

void AppState::update_search_matches() {
  if (!search_dirty) return;
  ensure_cache();
  if (search.query.empty()) {
    search.matches.clear();
    search.current_match.reset();
    search_dirty = false;
    return;
  }
  std::optional<SearchMatch> focused;
  // The focused hit is saved by value before the matches are replaced, so refocus_match can find
  // it again.
  if (search.current_match && *search.current_match < search.matches.size()) {
    focused = search.matches[*search.current_match];
  }
  // When a side is fullscreen, only that side is searched.
  search.matches = find_search_matches(search.query, rows ? std::span<const DiffLine>(*rows) : std::span<const DiffLine>{},
                                       fullscreen);
  if (focused) {
    search.current_match = refocus_match(search.matches, *focused);
  } else if (search.matches.empty()) {
    // With no match there is nothing a focus could point at.
    search.current_match.reset();
  }
  search_dirty = false;
}

void AppState::clear_selection() {
  selection = Selection{};
  drag_active = false;
  selection_hint = false;
}

void AppState::add_annotation(std::string path, AnnotationTarget target, std::string text, WallTime created_at) {
  // Ids come from a counter that only grows, so a removed note's id is never given out again.
  annotations.push_back(Annotation{std::move(path), std::move(text), created_at, target, next_annotation_id});
  ++next_annotation_id;
}

void AppState::remove_annotation(std::uint64_t id) {
  // Every note with that id is removed; an unknown id changes nothing.
  std::erase_if(annotations, [id](const Annotation& a) { return a.id == id; });
}

void AppState::update_annotation(std::uint64_t id, std::string text) {
  auto it = std::find_if(annotations.begin(), annotations.end(), [id](const Annotation& a) { return a.id == id; });
  // An unknown id is ignored.
  if (it != annotations.end()) it->text = std::move(text);
}

}  // namespace ombrel_cli
