/*
 * Keeps the viewer's review state. Hunk marks are held per file path in viewed_hunks, file marks
 * by file index in viewed_files, and the kept marks of each stacked commit by commit id as path
 * sets. The two scroll helpers compute a new scroll that keeps a given row clear of the viewport
 * edges. Hunk navigation and stacked-commit navigation both use them, or write state.scroll
 * directly. The pull-request hooks and the platform sync are empty, so marks stay local. The rest
 * builds the rows for the note list and file picker dialogs.
 */
#include "viewer/review_marks.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/saturating.h"
#include "command/diff/local_diffs.h"
#include "viewer/render/path_display.h"

namespace ombrel_cli {
namespace {

// The hunk commands need the diff view focused, at least one file, and a focused hunk index inside
// the current file's hunks. Callers index get_hunks() only after this passes.
bool hunk_marks_apply(AppState& state) {
  if (state.focus != Focus::DiffView || state.files.empty() || !state.current_hunk) return false;
  return *state.current_hunk < state.get_hunks().size();
}

}  // namespace

// Worked example: at scroll 100, row 103 is above 105, so the scroll becomes 98. With vh 40 and
// scroll 0, row 20 reaches 13, so the scroll becomes 20 - 12 = 8. When vh is 28 or less, the
// second branch puts the row at the top.
uint16_t scroll_to_hunk(uint16_t scroll, std::size_t row, uint16_t vh, uint16_t max) {
  if (row < static_cast<std::size_t>(scroll) + 5) return std::min(max, clamp16(saturating_sub(row, 5)));
  if (row >= static_cast<std::size_t>(scroll) + saturating_sub(vh, 27)) return std::min(max, clamp16(saturating_sub(row, saturating_sub(vh, 28))));
  return scroll;
}

// With vh 40, any row at or past s + 28 scrolls to row - 27. For example, scroll 0 and row 50 give
// 23. A row above s + 10 scrolls to row - 10, floored at 0. Both results are capped at max.
uint16_t scroll_to_reveal(uint16_t scroll, std::size_t row, uint16_t vh, uint16_t max) {
  std::size_t s = scroll;
  if (row < s + 10) {
    s = saturating_sub(row, 10);
  } else if (row >= s + saturating_sub(vh, 12)) {
    s = saturating_sub(row, saturating_sub(vh, 13));
  }
  return std::min(max, clamp16(s));
}

void mark_focused_hunk_viewed_and_advance(AppState& state, uint16_t vh, uint16_t max) {
  if (!hunk_marks_apply(state)) return;
  const std::size_t h = *state.current_hunk;
  // Marks go into a set keyed by the file's path, so marking a hunk twice has no effect.
  state.viewed_hunks[state.file().path].insert(h);
  const auto hunks = state.get_hunks();
  // On the last hunk the mark is set, but focus and scroll stay where they are.
  if (h + 1 < hunks.size()) {
    state.current_hunk = h + 1;
    state.scroll = scroll_to_hunk(state.scroll, hunks[h + 1], vh, max);
  }
}

void unmark_hunk_viewed_and_retreat(AppState& state, uint16_t vh, uint16_t max) {
  if (!hunk_marks_apply(state)) return;
  const std::size_t h = *state.current_hunk;
  const std::string& path = state.file().path;
  if (auto it = state.viewed_hunks.find(path); it != state.viewed_hunks.end()) {
    // When the focused hunk was not marked, the previous one is unmarked instead. For example,
    // with h = 3 unmarked and 2 marked, 2 is cleared. An emptied set is removed so that no path
    // keeps an empty entry.
    if (it->second.erase(h) == 0) it->second.erase(h > 0 ? h - 1 : 0);
    if (it->second.empty()) state.viewed_hunks.erase(it);
  }
  // Focus steps back one hunk and stays at 0 on the first. Because target ≤ h, the index into
  // get_hunks() stays in range.
  const std::size_t target = h > 0 ? h - 1 : 0;
  state.current_hunk = target;
  state.scroll = scroll_to_hunk(state.scroll, state.get_hunks()[target], vh, max);
}

void toggle_file_viewed(AppState& state, std::size_t file_index, bool pr_mode) {
  // erase returns 1 only if the file was marked, so one call both tests and unmarks.
  if (state.viewed_files.erase(file_index) > 0) {
    if (pr_mode) unmark_file_as_viewed_async();
    return;
  }
  state.viewed_files.insert(file_index);
  if (pr_mode) mark_file_as_viewed_async();
}

void toggle_sidebar_viewed(AppState& state, bool pr_mode) {
  const SidebarItem* item = state.selected_sidebar_item();
  if (item == nullptr) return;
  if (const auto* f = std::get_if<SidebarFile>(item)) {
    toggle_file_viewed(state, f->file_index, pr_mode);
    return;
  }
  // The trailing "/" keeps "src" from taking in files under "srcx".
  const std::string prefix = std::get<SidebarDirectory>(*item).path + "/";
  std::vector<std::size_t> below;
  // Every sidebar item is scanned, so files under folded subdirectories are included.
  for (const SidebarItem& row : state.sidebar_items) {
    const auto* f = std::get_if<SidebarFile>(&row);
    if (f != nullptr && f->path.starts_with(prefix)) below.push_back(f->file_index);
  }
  if (below.empty()) return;
  // Files already in the wanted state are set again, and in pull-request mode the hook runs once
  // per file below.
  const bool all = std::all_of(below.begin(), below.end(), [&](std::size_t i) { return state.viewed_files.contains(i); });
  for (std::size_t i : below) {
    if (all) {
      state.viewed_files.erase(i);
    } else {
      state.viewed_files.insert(i);
    }
    if (pr_mode) all ? unmark_file_as_viewed_async() : mark_file_as_viewed_async();
  }
}

void navigate_stacked_commit(AppState& state, std::size_t target, const DiffOptions& options,
                             const VcsBackend& backend) {
  if (target >= state.stacked_commits.size()) return;
  // A commit whose files cannot be read is not moved to: its files would
  // show as absent.
  auto files = load_single_commit_diffs(state.stacked_commits[target].id, options.file, backend);
  // The new commit's files are read before any state changes, so a failed read leaves everything
  // as it was.
  if (!files) return;
  // File indices differ between commits, so the commit being left keeps its marks as paths under
  // its id.
  if (state.stacked_mode && state.stacked_index < state.stacked_commits.size()) {
    std::set<std::string> paths;
    for (std::size_t i : state.viewed_files) {
      if (i < state.files.size()) paths.insert(state.files[i].path);
    }
    state.viewed_by_commit[state.stacked_commits[state.stacked_index].id] = std::move(paths);
  }
  state.stacked_index = target;
  const std::string& id = state.stacked_commits[target].id;
  // Notes on files this commit does not touch stay in the list (undrawn,
  // still listed and sent) for when a commit that has them is shown again.
  std::vector<Annotation> notes = std::move(state.annotations);
  state.annotations.clear();
  state.reload(std::move(*files), std::nullopt);
  state.annotations = std::move(notes);
  // Outside stacked mode the viewed marks are left as reload left them.
  if (!state.stacked_mode) return;
  state.viewed_files.clear();
  // Kept paths map onto the new file indices. A commit never visited before starts with no marks.
  if (auto it = state.viewed_by_commit.find(id); it != state.viewed_by_commit.end()) {
    for (std::size_t i = 0; i < state.files.size(); ++i) {
      if (it->second.contains(state.files[i].path)) state.viewed_files.insert(i);
    }
  }
}

void sync_viewed_files_from_github(AppState& /*state*/) {
  // The platform keeps no viewed status for this client: the marks set here
  // are the only ones, and a reload has already carried them over by path.
}

void mark_file_as_viewed_async() {}
void unmark_file_as_viewed_async() {}

// A linear scan that skips rows with no cell on that side. When numbers repeat, the first row
// wins.
std::optional<std::size_t> find_sbs_index_for_line(std::span<const DiffLine> rows, Side side, std::size_t line) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& cell = cell_of(rows[r], side);
    if (cell && cell->number == line) return r;
  }
  return std::nullopt;
}

std::string format_annotation_preview(const Annotation& note) {
  std::string_view first = note.text;
  // Without a newline, find returns npos and the whole text is kept. A trailing '\r' from a CRLF
  // line is dropped.
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string text(first);
  if (text.size() > 40) {
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  const std::string path = render::truncate_path(note.path, 30);
  const std::string time = Annotation::format_time(note.created_at);
  if (const auto* r = std::get_if<LineRangeTarget>(&note.target)) {
    // A single line reads "L12", a range "L12-15".
    const std::string range =
        r->start_line == r->end_line ? fmt::format("L{}", r->start_line) : fmt::format("L{}-{}", r->start_line, r->end_line);
    return fmt::format("{}:{} [{}] | {} | {}", path, range, r->side == Side::Old ? "old" : "new", text, time);
  }
  return fmt::format("{} [file] | {} | {}", path, text, time);
}

AnnotationList annotation_list(std::span<const Annotation> notes) {
  AnnotationList list;
  list.annotations.assign(notes.begin(), notes.end());
  // The stable sort keeps the input order of notes created at the same time. Previews are built
  // after sorting, so previews[i] belongs to annotations[i].
  std::stable_sort(list.annotations.begin(), list.annotations.end(),
                   [](const Annotation& a, const Annotation& b) { return a.created_at < b.created_at; });
  for (const Annotation& a : list.annotations) list.previews.push_back(format_annotation_preview(a));
  return list;
}

std::vector<FilePickerItem> file_picker_items(const AppState& state) {
  std::vector<FilePickerItem> out;
  for (std::size_t i = 0; i < state.files.size(); ++i) {
    // The item index is the file index, and its viewed flag comes from the index set.
    out.push_back({state.files[i].path, i, state.viewed_files.contains(i), state.files[i].status});
  }
  return out;
}

}  // namespace ombrel_cli
