// Viewed marks on hunks and files, stacked-commit navigation, and the
// items the viewer hands its list dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/diff/diff_options.h"
#include "command/diff/file_diff.h"
#include "vcs/backend.h"
#include "viewer/annotation.h"
#include "viewer/modal.h"
#include "viewer/state.h"

namespace ombrel_cli {

// The scroll that brings hunk start `row` into view: 5 rows below the top
// when above that, else with the viewport `vh` in mind; at most `max`.
uint16_t scroll_to_hunk(uint16_t scroll, std::size_t row, uint16_t vh, uint16_t max);
// The scroll that reveals row `row` (a search match, a note): 10 rows
// below the top when above that, else with the viewport in mind; at most
// `max`.
uint16_t scroll_to_reveal(uint16_t scroll, std::size_t row, uint16_t vh, uint16_t max);

// "m": marks the focused hunk viewed and focuses the next one. Only with
// the diff view focused and a focused hunk.
void mark_focused_hunk_viewed_and_advance(AppState& state, uint16_t vh, uint16_t max);
// "shift+m": unmarks the focused hunk (or the one before) and focuses the
// previous one.
void unmark_hunk_viewed_and_retreat(AppState& state, uint16_t vh, uint16_t max);

// Toggles one file's viewed mark (calling the pull-request hooks in
// pull-request mode).
void toggle_file_viewed(AppState& state, std::size_t file_index, bool pr_mode);
// "space" in the sidebar: a file row toggles its file; a directory row
// marks every file below it, or unmarks them all when all are viewed.
void toggle_sidebar_viewed(AppState& state, bool pr_mode);

// Shows stacked commit `target`: the marks of the commit left are kept by
// path, the files of `target` loaded (with the options' file filter) and
// its own kept marks restored. Every note is kept, also on files the
// commit does not touch. Nothing changes when the files of `target` cannot
// be read.
void navigate_stacked_commit(AppState& state, std::size_t target, const DiffOptions& options,
                             const VcsBackend& backend);

// A pull request's viewed status: nothing is read from the platform and the
// marks stay as they are (they survive a reload by path, as in local mode).
void sync_viewed_files_from_github(AppState& state);

// The pull-request hooks of a viewed mark: marks are the viewer's own, so
// nothing is sent.
void mark_file_as_viewed_async();
void unmark_file_as_viewed_async();

// The first row holding line `line` on `side`.
std::optional<std::size_t> find_sbs_index_for_line(std::span<const DiffLine> rows, Side side, std::size_t line);

// One line of the annotation list: "{path}:L{a}[-{b}] [old|new] | {text} |
// {time}" or "{path} [file] | {text} | {time}"; the text is the first line,
// cut to 40 bytes with "...".
std::string format_annotation_preview(const Annotation& note);

// The notes oldest first (stable), with their preview lines.
struct AnnotationList {
  std::vector<std::string> previews;
  std::vector<Annotation> annotations;
};
AnnotationList annotation_list(std::span<const Annotation> notes);

// One file-picker row per file, in file order.
std::vector<FilePickerItem> file_picker_items(const AppState& state);

}  // namespace ombrel_cli
