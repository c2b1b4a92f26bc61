// The model of one review in the viewer: the files, the sidebar rows, the
// current file with its cached rows, hunks, highlighters and scope indexes,
// viewed marks, notes, the search and the selection.
//
// One AppState lives for one viewer run on the viewer's thread; key and
// mouse handling change it, drawing only reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "command/diff/context.h"
#include "command/diff/file_diff.h"
#include "command/diff/highlight/file_highlighter.h"
#include "command/diff/side_by_side.h"
#include "term/layout.h"
#include "vcs/backend.h"
#include "viewer/annotation.h"
#include "viewer/file_tree.h"
#include "viewer/search.h"

namespace ombrel_cli {

enum class Focus : unsigned char { Sidebar, DiffView };

// The (old, new) syntax colours of one file.
struct HighlighterPair {
  highlight::FileHighlighter old_side;
  highlight::FileHighlighter new_side;
};

// The (old, new) enclosing scopes of one file.
struct ScopeIndexPair {
  ScopeIndex old_side;
  ScopeIndex new_side;
};

struct AppState {
  SearchState search;
  std::optional<std::size_t> current_hunk;
  std::optional<std::pair<std::size_t, std::size_t>> row_count;  // (file, rows)
  std::vector<FileDiff> files;
  std::vector<SidebarItem> sidebar_items;
  std::vector<std::size_t> sidebar_visible;
  std::vector<Annotation> annotations;
  std::vector<StackedCommitInfo> stacked_commits;
  std::optional<std::string> title;
  std::size_t rows_file = 0;
  std::optional<std::vector<DiffLine>> rows;
  std::size_t hunks_file = 0;
  std::optional<std::vector<std::size_t>> hunks;
  unsigned tab_width = 4;
  std::size_t context_max_lines = 5;
  bool context_lines_enabled = true;
  bool wrap_lines = false;
  Selection selection;
  std::set<std::string> collapsed_dirs;
  std::set<std::size_t> viewed_files;
  std::map<std::string, std::set<std::size_t>> viewed_hunks;
  std::map<std::string, std::set<std::string>> viewed_by_commit;
  std::string backend_name;
  std::size_t current_file = 0;
  std::size_t sidebar_selected = 0;
  std::size_t sidebar_scroll = 0;
  std::uint64_t next_annotation_id = 0;
  std::size_t stacked_index = 0;
  std::optional<HighlighterPair> highlighters;
  std::size_t highlighters_file = 0;
  std::optional<ScopeIndexPair> scope_indexes;
  std::size_t scope_indexes_file = 0;
  std::size_t total_added = 0;
  std::size_t total_removed = 0;
  // Counts the times the cached rows were dropped: a frame drawn before
  // describes rows that are gone.
  std::uint64_t cache_generation = 0;
  // Counts the times `files` were replaced by reload: what was made from
  // them before (the search lines) is out of date.
  std::uint64_t files_generation = 0;
  uint16_t sidebar_h_scroll = 0;
  uint16_t scroll = 0;
  uint16_t h_scroll = 0;
  Focus focus = Focus::DiffView;
  bool show_sidebar = true;
  bool pending_g = false;
  bool reload_pending = false;
  bool watching = false;
  // Why watch mode, asked for, is off (render::watch_off_notice), empty
  // when nothing is said: the status line says it until "w" is pressed.
  std::string watch_off_notice;
  bool stacked_mode = false;
  bool search_dirty = true;
  std::optional<Side> fullscreen;
  // Mouse: the left button is held after a press in the diff area; a drag
  // has just left a selection (the hint bar shows).
  bool drag_active = false;
  bool selection_hint = false;

  // The file shown; files must not be empty.
  const FileDiff& file() const { return files[current_file]; }

  // Makes file `index` current: side by side again, no selection, caches
  // dropped, scrolled to 5 rows above its first hunk. True when it has one.
  bool select_file(std::size_t index);
  // Drops rows, hunks, highlighters and scope indexes (a new cache
  // generation); the search is recomputed before the next frame.
  void invalidate_cache();
  // Computes the current file's rows and hunk starts unless cached.
  void ensure_cache();
  // The current file's rows (cached); empty without files.
  std::span<const DiffLine> current_rows();
  // Rows at which a hunk starts, ascending; empty without files.
  std::span<const std::size_t> get_hunks();
  // The current file's highlighters, built on first use; files must not
  // be empty.
  const HighlighterPair& get_highlighters();
  // The current file's scope indexes, parsed on first use; files must not
  // be empty.
  const ScopeIndexPair& get_scope_indexes();

  void toggle_directory(const std::string& path);
  void reveal_file(std::size_t index);
  void rebuild_sidebar_visible();
  std::optional<std::size_t> sidebar_visible_index_for_file(std::size_t index) const;
  // The sidebar row highlighted, if any.
  const SidebarItem* selected_sidebar_item() const;

  // Replaces the files, keeping what still applies: the current file by
  // path, the scroll, marks of unchanged files, notes and hunk marks of
  // files still present.
  void reload(std::vector<FileDiff> new_files, std::optional<std::set<std::string>> changed_paths);

  // Recomputes the search matches when they are dirty.
  void update_search_matches();

  void clear_selection();

  void add_annotation(std::string path, AnnotationTarget target, std::string text, WallTime created_at);
  void remove_annotation(std::uint64_t id);
  void update_annotation(std::uint64_t id, std::string text);
  std::string format_annotations_for_export() const {
    return ombrel_cli::format_annotations_for_export(title, annotations);
  }

  // Sums of added and removed lines over the files that are not binary.
  void recount_totals();
};

// The indices of the rows not hidden below a collapsed directory.
std::vector<std::size_t> build_sidebar_visible_indices(std::span<const SidebarItem> items,
                                                       const std::set<std::string>& collapsed);

// Rows at which a hunk starts: a changed row after an unchanged one (or
// first).
std::vector<std::size_t> hunk_starts(std::span<const DiffLine> rows);

}  // namespace ombrel_cli
