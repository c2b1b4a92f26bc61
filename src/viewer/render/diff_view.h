// One whole frame of the review viewer but its dialogs: the stacked-commit
// header, the sidebar, the diff panels with scope lines, rows, note boxes and
// the inline editor, and the footer.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "command/diff/context.h"
#include "ombrel/pr/pr_lookup.h"
#include "term/buffer.h"
#include "term/layout.h"
#include "term/widgets.h"
#include "viewer/annotation.h"
#include "viewer/frame_layout.h"
#include "viewer/render/overlay.h"
#include "viewer/state.h"

namespace ombrel_cli::render {

// What one frame reads besides the state: the current file's cached rows,
// hunk starts, highlighters and scope indexes (computed once per file by
// the state), its viewed hunks, the open editor, the pull request and the
// footer's review label.
struct DiffViewInput {
  std::span<const DiffLine> rows;
  std::span<const std::size_t> hunks;
  const HighlighterPair* highlighters = nullptr;
  const ScopeIndexPair* scopes = nullptr;
  const std::set<std::size_t>* viewed_hunks = nullptr;
  AnnotationEditor* editor = nullptr;
  const PrInfo* pr = nullptr;
  std::string_view review_label;
};

// Draws the frame of a review with at least one file into `area` and
// returns where it put the boxes, the lines above the rows and the editor.
// Only the rows from `scroll` that fit are styled. The editor's text area
// may move its own scroll; nothing else changes.
FrameLayout render_diff(term::Buffer& buf, const term::Rect& area, const AppState& state,
                           const DiffViewInput& input);

// The file-level and the line-level boxes of `path`: the notes with that
// target kind in list order (the one being edited left out), then the
// editor when it edits a note of that kind on this file.
std::vector<OverlaySlot> build_file_slots(std::span<const Annotation* const> annotations, AnnotationEditor* editor,
                                          std::string_view path);
std::vector<OverlaySlot> build_line_slots(std::span<const Annotation* const> annotations, AnnotationEditor* editor,
                                          std::string_view path);

// An annotated range of rows on one side.
struct TargetIndexRange {
  std::size_t first = 0;
  std::size_t last = 0;
  Side side = Side::New;
  friend bool operator==(const TargetIndexRange&, const TargetIndexRange&) = default;
};

// For each line-range target, the first and last row holding one of its
// lines on its side; targets matching no row give nothing.
std::vector<TargetIndexRange> compute_target_index_ranges(std::span<const AnnotationTarget> targets,
                                                          std::span<const DiffLine> rows);

// Appends exactly `count` scope lines: "NNNN ~ " and the highlighted text,
// or "     ~" where the side has fewer scope lines, on context_lines_bg.
void render_context_lines(std::span<const ContextLine> context, std::size_t count, std::vector<term::Line>& lines,
                          std::string_view path, const highlight::FileHighlighter* highlighter, unsigned tab_width,
                          std::size_t line_width);

}  // namespace ombrel_cli::render
