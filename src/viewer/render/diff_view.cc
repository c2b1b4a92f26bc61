/*
 * Draws the diff screen, made of an optional stacked-commit header, the sidebar, one or two
 * bordered code panels with note boxes over them, and the footer. It returns a FrameLayout that
 * the mouse handler uses to map screen positions back to diff rows. render_diff splits the area
 * and gives the panel area to PanelsDrawer, which fills each panel's lines in order: scope context
 * lines, blank space for file-level notes, then one cell per visible diff row with blank space
 * after rows where a line note ends. In side-by-side view both panels get equal line counts after
 * every row, and the boxes are painted over their blank space after the panels are drawn.
 */
#include "viewer/render/diff_view.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/utf8_count.h"
#include "command/diff/theme.h"
#include "viewer/frame_geometry.h"
#include "viewer/render/footer.h"
#include "viewer/render/row_style.h"
#include "viewer/render/sidebar.h"

namespace ombrel_cli::render {
namespace {

using term::Color;
using term::Constraint;
using term::Line;
using term::Rect;
using term::Span;
using term::Style;

// Which panels a file gets: a new-side panel when the old content is empty, an old-side panel when
// the new content is empty, and otherwise the usual layout.
enum class View { SideBySide, NewFile, DeletedFile };

struct Panel {
  Side side;
  Rect rect;
  // Rows inside the top and bottom borders.
  uint16_t inner_height = 0;
  // Inner width plus the horizontal scroll offset, so padded lines still fill the panel after
  // being shifted left.
  std::size_t line_width = 0;
  std::vector<Line> lines;
  uint8_t borders = term::kAllBorders;
  std::string title;
};

// Colours of one side of a row.
struct CellColors {
  std::optional<Color> text_bg;  // none: the side has no line (filler)
  // No value keeps the line number's default background.
  std::optional<Color> gutter_bg;
  Color number_fg;
};

// Unchanged rows use the plain background, and the side a row lacks gets filler with no
// backgrounds. Old sides of other changes take the removed colours and new sides the added ones,
// so a Modified row is tinted on both sides.
CellColors colors_for(ChangeType type, Side side, const Theme& t) {
  if (type == ChangeType::Equal) return {t.background, t.background, t.line_number};
  if (side == Side::Old) {
    if (type == ChangeType::Insert) return {std::nullopt, std::nullopt, t.line_number};
    return {t.removed_bg, t.removed_gutter_bg, t.removed_gutter_fg};
  }
  if (type == ChangeType::Delete) return {std::nullopt, std::nullopt, t.line_number};
  return {t.added_bg, t.added_gutter_bg, t.added_gutter_fg};
}

// The part of `text` within its first `limit` bytes, cut back to a
// character boundary.
std::string_view cut_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return text.substr(0, limit);
}

// Draws the one-line stacked header: arrows with key hints at both ends and, centred between them,
// backend, position, commit label and summary.
void draw_stacked_header(term::Buffer& buf, const Rect& area, const AppState& state, const Theme& t) {
  const std::size_t count = state.stacked_commits.size();
  std::string label = "?";
  std::string summary = "No commit";
  // An out-of-range index keeps the "?" label and "No commit" summary, while the position still
  // prints index + 1 over the count.
  if (state.stacked_index < count) {
    const StackedCommitInfo& c = state.stacked_commits[state.stacked_index];
    label = c.short_id;
    // With a change id, the label is its first eight bytes followed by the short id.
    if (c.change_id) label = fmt::format("{} {}", std::string_view(*c.change_id).substr(0, 8), c.short_id);
    summary = c.summary;
  }
  const std::string backend = fmt::format(" {} ", state.backend_name);
  const std::string position = fmt::format(" {}/{} ", state.stacked_index + 1, count);
  const std::string commit = fmt::format(" {} ", label);
  const std::size_t width = area.width;
  const std::size_t fixed = backend.size() + commit.size() + 60;
  // The summary gets the width left after backend, commit and a fixed reserve of 60; a longer one
  // is cut three bytes under the limit and given "...". Example: width 120 with a 5-byte backend
  // and a 12-byte commit gives limit 43, so a 50-byte summary becomes 40 bytes plus "...".
  const std::size_t limit = width > fixed ? width - fixed : 0;
  if (summary.size() > limit) summary = std::string(cut_bytes(summary, limit >= 3 ? limit - 3 : 0)) + "...";
  const std::size_t used = backend.size() + position.size() + commit.size() + count_lead_bytes(summary) + 28;
  // The leftover width becomes padding on both sides, with the odd column going right; it is 0
  // when the content is wider.
  const std::size_t pad = width > used ? width - used : 0;
  auto on = [](Color fg, Color bg) { return Style{.fg = fg, .bg = bg}; };
  Style plain{.bg = t.background};
  std::vector<Span> spans{
      {" ‹ ", on(state.stacked_index == 0 ? t.text_muted : t.text_primary, t.background)},
      {" ctrl+h ", on(t.text_muted, t.background)},
      {std::string(pad / 2, ' '), plain},
      {backend, on(t.text_muted, t.bar_bg)},
      {" ", plain},
      {position, on(t.annotation, t.bar_bg)},
      {" ", plain},
      {commit, on(t.bar_accent, t.bar_bg)},
      {"  ", plain},
      {summary, on(t.text_secondary, t.background)},
      {std::string(pad - pad / 2, ' '), plain},
      {" ctrl+l ", on(t.text_muted, t.background)},
      {" › ", on(state.stacked_index + 1 >= count ? t.text_muted : t.text_primary, t.background)},
  };
  term::Paragraph p;
  p.lines.emplace_back(std::move(spans));
  p.render(buf, area);
}

// The selected characters of one cell, if any.
CellSelection cell_selection(const Selection& sel, std::size_t row, Side side) {
  // A selection with no side never matches, since it must equal the panel's side.
  if (sel.mode == SelectionMode::None || sel.side != side) return std::nullopt;
  auto a = std::pair{sel.start_row, sel.start_col};
  auto b = std::pair{sel.end_row, sel.end_col};
  // Orders the ends by row, then column, so upward drags behave like downward ones.
  if (b < a) std::swap(a, b);
  if (row < a.first || row > b.first) return std::nullopt;
  if (sel.mode == SelectionMode::Lines) return kWholeCell;
  // In character mode a single-row selection spans its two columns. Across several rows, the first
  // runs from the start column to the end of the cell, the last from column 0, and rows between
  // are whole. Example: start (5,10) and end (3,2) give row 3 from column 2, row 4 whole and row 5
  // up to 10.
  if (a.first == b.first) return std::pair{a.second, b.second};
  if (row == a.first) return std::pair{a.second, kWholeCell.second};
  if (row == b.first) return std::pair{std::size_t{0}, b.second};
  return kWholeCell;
}

// With no side given, ranges of either side count.
bool in_ranges(std::span<const TargetIndexRange> ranges, std::size_t row, std::optional<Side> side) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const TargetIndexRange& r) {
    return (!side || r.side == *side) && row >= r.first && row <= r.last;
  });
}

// Blank lines reserve the space that note boxes are drawn over.
std::vector<Line> blank_lines(std::size_t n) { return std::vector<Line>(n, Line({Span{}})); }

struct Recorded {
  // Panel line index where the box's reserved blank lines begin.
  std::size_t position;
  OverlaySlot slot;
  bool file_level;
};

// Builds and draws the panels for one frame; its lists only grow, so each instance is drawn once.
class PanelsDrawer {
 public:
  PanelsDrawer(term::Buffer& buf, const Rect& diff_area, const AppState& state, const DiffViewInput& in)
      : buf_(buf), area_(diff_area), state_(state), in_(in), t_(theme::get()), file_(state.file()) {}

  // Fills the panel lines, draws the panels, then the note boxes over them, then the divider
  // marks, and returns the layout the mouse code reads.
  FrameLayout draw() {
    choose_view();
    // Wrapped lines are never shifted sideways, so horizontal scroll counts only when wrapping is
    // off.
    const std::size_t h_off = state_.wrap_lines ? 0 : state_.h_scroll;
    for (Panel& p : panels_) p.line_width = inner_width(p) + h_off;

    // Scope lines.
    std::array<std::vector<ContextLine>, 2> scope;
    std::size_t scope_count = 0;
    if (state_.context_lines_enabled && in_.scopes != nullptr) {
      for (const Panel& p : panels_) {
        const ScopeIndex& index = p.side == Side::Old ? in_.scopes->old_side : in_.scopes->new_side;
        auto& lines = scope[static_cast<int>(p.side)];
        lines = index.lines_at(state_.scroll, state_.context_max_lines, state_.tab_width);
        // Both panels reserve the larger count so their diff rows start on the same line;
        // render_context_lines pads the shorter side.
        scope_count = std::max(scope_count, lines.size());
      }
    }
    if (state_.context_lines_enabled && scope_count > 0) {
      for (Panel& p : panels_) {
        render_context_lines(scope[static_cast<int>(p.side)], scope_count, p.lines, file_.path, highlighter(p.side),
                             state_.tab_width, p.line_width);
      }
    }

    // Boxes.
    std::vector<const Annotation*> file_notes;
    std::vector<const Annotation*> line_notes;
    for (const Annotation& a : state_.annotations) {
      if (a.path != file_.path) continue;
      (std::holds_alternative<FileTarget>(a.target) ? file_notes : line_notes).push_back(&a);
    }
    const auto file_slots = build_file_slots(file_notes, in_.editor, file_.path);
    const auto line_slots = build_line_slots(line_notes, in_.editor, file_.path);
    std::vector<AnnotationTarget> targets;
    for (const OverlaySlot& s : line_slots) targets.push_back(s.target());
    // Row-index ranges covered by each line note, used for the gutter markers and the divider.
    ranges_ = compute_target_index_ranges(targets, in_.rows);

    std::size_t file_slot_height = 0;
    for (const OverlaySlot& s : file_slots) file_slot_height += s.height();
    const uint16_t inner_h = panels_.front().inner_height;
    // Diff rows that fit below the scope lines; single-panel views also give up the height of
    // file-level boxes.
    std::size_t visible = inner_h > scope_count ? inner_h - scope_count : 0;
    if (view_ != View::SideBySide) visible = visible > file_slot_height ? visible - file_slot_height : 0;

    // File-level boxes come right after the scope lines, each reserving blank lines in every
    // panel.
    for (const OverlaySlot& s : file_slots) {
      recorded_.push_back({panels_.front().lines.size(), s, true});
      append_blank(s.height());
    }
    FrameLayout result;
    // press skips this many lines before looking for a diff row.
    result.context_rows = scope_count + file_slot_height;
    std::vector<std::size_t> divider_lines;
    std::size_t slot_lines_above = 0;
    // The loop counts diff rows, not screen lines, so wrapped rows and boxes can add more lines
    // than the panel shows.
    for (std::size_t i = 0; i < visible; ++i) {
      const std::size_t r = static_cast<std::size_t>(state_.scroll) + i;
      if (r >= in_.rows.size()) break;
      std::array<std::size_t, 2> before{};
      for (std::size_t k = 0; k < panels_.size(); ++k) before[k] = panels_[k].lines.size();
      for (Panel& p : panels_) emit_cell(p, r);
      // Balancing after each row keeps a row's two sides on the same screen lines.
      if (both_shown_) balance(before, r);
      if (both_shown_ && in_ranges(ranges_, r, Side::New)) divider_lines.push_back(result.context_rows + i + slot_lines_above);
      // A line note follows the row whose cell on the note's side carries the note's end line
      // number.
      for (const OverlaySlot& s : line_slots) {
        const auto& target = std::get<LineRangeTarget>(s.target());
        const auto& cell = cell_of(in_.rows[r], target.side);
        if (!cell || cell->number != target.end_line) continue;
        const std::size_t at = panels_.front().lines.size();
        recorded_.push_back({at, s, false});
        // Gaps are stored as a row offset from the scroll top plus the box height, the form drag
        // reads them in.
        result.overlay_gaps.push_back({i, s.height()});
        if (both_shown_ && target.side == Side::New) {
          // Box lines of new-side notes also get the divider in side-by-side view.
          for (std::size_t k = 0; k < s.height(); ++k) divider_lines.push_back(at + k);
        }
        append_blank(s.height());
        slot_lines_above += s.height();
      }
    }

    // Panels are drawn first so the boxes painted next land on top of the reserved blank lines.
    for (const Panel& p : panels_) draw_panel(p, h_off);
    for (const Recorded& rec : recorded_) {
      render_overlay_slot(buf_, placement(rec), rec.slot, result.annotation_hit_areas, result.editor_area);
    }
    if (both_shown_) {
      const Panel& old_panel = panels_.front();
      // The divider sits on the old panel's last column, the right border it shares with the new
      // panel.
      const uint16_t x = sat_sub(old_panel.rect.right(), 1);
      for (std::size_t line : divider_lines) {
        // Lines past the inner height would fall outside the panel; the +1 below skips the top
        // border.
        if (line >= old_panel.inner_height) continue;
        buf_.set_string(x, static_cast<uint16_t>(old_panel.rect.y + 1 + line), "▎", Style::fg_only(t_.annotation));
      }
    }
    return result;
  }

 private:
  static uint16_t sat_sub(uint16_t a, uint16_t b) { return term::sat_sub(a, b); }

  // An empty side gives a one-panel new-file or deleted-file view, and an explicit fullscreen side
  // gives one panel. Otherwise the area is split in half, which is also what happens when both
  // contents are empty and no side is fullscreen.
  void choose_view() {
    const bool old_empty = file_.old_content.empty();
    const bool new_empty = file_.new_content.empty();
    if (old_empty && !new_empty) {
      view_ = View::NewFile;
      panels_.push_back(Panel{Side::New, area_, 0, 0, {}, term::kAllBorders, " [2] New File "});
    } else if (new_empty && !old_empty) {
      view_ = View::DeletedFile;
      panels_.push_back(Panel{Side::Old, area_, 0, 0, {}, term::kAllBorders, " [2] Deleted File "});
    } else if (state_.fullscreen == Side::Old) {
      panels_.push_back(Panel{Side::Old, area_, 0, 0, {}, term::kAllBorders, " [2] Old "});
    } else if (state_.fullscreen == Side::New) {
      panels_.push_back(Panel{Side::New, area_, 0, 0, {}, term::kAllBorders, " New "});
    } else {
      const std::array<Constraint, 2> halves{Constraint::percentage(50), Constraint::percentage(50)};
      const auto parts = term::split(area_, term::Direction::Horizontal, halves);
      panels_.push_back(Panel{Side::Old, parts[0], 0, 0, {}, term::kAllBorders, " [2] Old "});
      // The new panel drops its left border and uses the old panel's right border as the line
      // between them.
      panels_.push_back(Panel{Side::New, parts[1], 0, 0, {}, term::kTop | term::kRight | term::kBottom, " New "});
      both_shown_ = true;
    }
    for (Panel& p : panels_) p.inner_height = term::sat_sub(p.rect.height, 2);
  }

  static std::size_t inner_width(const Panel& p) {
    // Subtracts both side borders, or only the right one when there is no left border. Example: a
    // 40-column panel gives 38, or 39 for the split new panel.
    return term::sat_sub(p.rect.width, (p.borders & term::kLeft) ? 2 : 1);
  }

  const highlight::FileHighlighter* highlighter(Side side) const {
    if (in_.highlighters == nullptr) return nullptr;
    return side == Side::Old ? &in_.highlighters->old_side : &in_.highlighters->new_side;
  }

  // Every panel gets the same number of blank lines so they stay aligned.
  void append_blank(std::size_t n) {
    for (Panel& p : panels_) {
      auto blanks = blank_lines(n);
      p.lines.insert(p.lines.end(), blanks.begin(), blanks.end());
    }
  }

  // hunks holds sorted hunk start rows, and upper_bound finds the first start after r, so the hunk
  // before it holds r. Example: starts {3, 10} with r 12 give hunk 1, while r 2 gives none.
  bool in_viewed_hunk(std::size_t r) const {
    if (in_.rows[r].change_type == ChangeType::Equal || in_.viewed_hunks == nullptr) return false;
    const auto it = std::upper_bound(in_.hunks.begin(), in_.hunks.end(), r);
    if (it == in_.hunks.begin()) return false;
    return in_.viewed_hunks->contains(static_cast<std::size_t>(it - in_.hunks.begin()) - 1);
  }

  // The focused hunk runs from its start up to the next hunk's start, or to the end for the last
  // one; unchanged rows are never marked.
  bool in_focused_hunk(std::size_t r) const {
    const auto& h = state_.current_hunk;
    if (!h || *h >= in_.hunks.size() || in_.rows[r].change_type == ChangeType::Equal) return false;
    const std::size_t start = in_.hunks[*h];
    const bool before_next = *h + 1 >= in_.hunks.size() || r < in_.hunks[*h + 1];
    return r >= start && before_next;
  }

  std::optional<Color> text_bg_of(const Panel& p, std::size_t r) const {
    return colors(p, r).text_bg;
  }

  CellColors colors(const Panel& p, std::size_t r) const {
    ChangeType type = in_.rows[r].change_type;
    // One-panel views force every row to added or removed colours, whatever its change type.
    if (view_ == View::NewFile) type = ChangeType::Insert;
    if (view_ == View::DeletedFile) type = ChangeType::Delete;
    return colors_for(type, p.side, t_);
  }

  void emit_cell(Panel& p, std::size_t r) {
    const DiffLine& row = in_.rows[r];
    const auto& cell = cell_of(row, p.side);
    // Single-panel views skip rows this side has no line for; side-by-side shows filler so both
    // sides stay row for row.
    if (!cell && view_ != View::SideBySide) return;
    CellColors c = colors(p, r);
    const bool viewed = in_viewed_hunk(r);
    // Rows in viewed hunks lose their change tint, but filler cells stay filler.
    if (viewed && c.text_bg) c.text_bg = t_.background;
    const Color text_bg = c.text_bg.value_or(t_.background);
    const CellSelection sel = cell_selection(state_.selection, r, p.side);
    const bool fully = sel == kWholeCell;

    Span marker{" ", {}};
    // Side-by-side shows the focused-hunk bar first, and otherwise a note marker for this side;
    // one-panel views show only note markers, from either side.
    if (view_ == View::SideBySide) {
      if (in_focused_hunk(r)) {
        marker = {"▎", Style::fg_only(t_.border_focused)};
      } else if (in_ranges(ranges_, r, p.side)) {
        marker = {"▍", Style::fg_only(t_.annotation)};
      }
    } else if (in_ranges(ranges_, r, std::nullopt)) {
      marker = {"▍", Style::fg_only(t_.annotation)};
    }
    if (fully) marker.style.bg = selection_tint(t_.background);

    if (!cell) {
      std::string filler;
      // The filler fills the line after the one-column marker.
      for (std::size_t k = 1; k < p.line_width; ++k) filler += "╱";
      p.lines.emplace_back(pad_line_bg({marker, Span{std::move(filler), Style::fg_only(t_.filler_fg)}}, p.line_width,
                                       text_bg));
      return;
    }
    Span number{fmt::format("{:>4} ", cell->number), Style::fg_only(c.number_fg)};
    if (fully) {
      number.style.bg = selection_tint(c.gutter_bg.value_or(t_.background));
    } else if (c.gutter_bg) {
      number.style.bg = c.gutter_bg;
    }
    const auto matches = state_.search.get_matches_for_line(r, p.side);
    const auto& segments = p.side == Side::Old ? row.old_segments : row.new_segments;
    std::vector<Span> content;
    // Word emphasis applies only to modified rows outside viewed hunks that carry segments; other
    // rows get plain highlighting with search matches.
    if (row.change_type == ChangeType::Modified && !viewed && segments) {
      content = apply_word_emphasis_highlight(cell->text, file_.path, text_bg,
                                              p.side == Side::Old ? t_.removed_word_bg : t_.added_word_bg,
                                              emphasis_ranges(*segments), matches, highlighter(p.side), cell->number,
                                              state_.tab_width);
    } else {
      content = apply_search_highlight(cell->text, file_.path, text_bg, matches, highlighter(p.side), cell->number,
                                       state_.tab_width);
    }
    // Selection is applied last so it shows over syntax and search colours.
    content = apply_selection_to_spans(std::move(content), sel, text_bg);
    push_wrapped_diff_line(p.lines, {marker, number}, std::move(content), p.line_width, text_bg, state_.wrap_lines);
  }

  // Pads whichever side produced fewer lines for this row with blank lines in that side's
  // background. Example: an old line wrapping to three lines beside a one-line new line gives the
  // new panel two blank lines.
  void balance(const std::array<std::size_t, 2>& before, std::size_t row) {
    const std::size_t added_old = panels_[0].lines.size() - before[0];
    const std::size_t added_new = panels_[1].lines.size() - before[1];
    for (std::size_t k = 0; k < 2; ++k) {
      Panel& p = panels_[k];
      const std::size_t mine = k == 0 ? added_old : added_new;
      const std::size_t other = k == 0 ? added_new : added_old;
      if (mine >= other) continue;
      const Color bg = text_bg_of(p, row).value_or(t_.background);
      for (std::size_t n = mine; n < other; ++n) {
        p.lines.emplace_back(std::vector<Span>{Span{std::string(p.line_width, ' '), Style{.bg = bg}}});
      }
    }
  }

  // The title colour follows diff-view focus while the border stays unfocused; the offset is
  // capped at 65535 to fit scroll_x.
  void draw_panel(const Panel& p, std::size_t h_off) const {
    const bool focused = state_.focus == Focus::DiffView;
    term::Block block;
    block.borders = p.borders;
    block.border_style = Style::fg_only(t_.border_unfocused);
    block.title = Line::raw(p.title, Style::fg_only(focused ? t_.border_focused : t_.border_unfocused));
    term::Paragraph para;
    para.lines = p.lines;
    para.style.bg = t_.background;
    para.scroll_x = static_cast<uint16_t>(std::min<std::size_t>(h_off, 65535));
    para.block = block;
    para.render(buf_, p.rect);
  }

  // Falls back to the first panel when the side is not shown, so a note on a hidden side still
  // draws in the lone panel.
  const Panel* panel_for(Side side) const {
    for (const Panel& p : panels_) {
      if (p.side == side) return &p;
    }
    return &panels_.front();
  }

  // Puts a box just inside its panel's top-left border at its recorded line. One-panel views use
  // that panel, file-level notes in split view span both panels, and line notes use their side's
  // panel.
  OverlayPlacement placement(const Recorded& rec) const {
    OverlayPlacement at;
    at.position = rec.position;
    at.clip = area_;
    at.background = t_.background;
    auto from = [&](const Panel& p, uint16_t width) {
      at.x = term::sat_add(p.rect.x, 1);
      at.y = term::sat_add(p.rect.y, 1);
      at.width = width;
    };
    if (view_ != View::SideBySide) {
      from(panels_.front(), term::sat_sub(panels_.front().rect.width, 2));
    } else if (rec.file_level) {
      const Panel& first = panels_.front();
      const uint16_t width = both_shown_ ? term::sat_sub(term::sat_add(first.rect.width, panels_[1].rect.width), 2)
                                         : term::sat_sub(first.rect.width, 2);
      from(first, width);
    } else {
      const Side side = std::get<LineRangeTarget>(rec.slot.target()).side;
      const Panel& p = *panel_for(side);
      from(p, term::sat_sub(p.rect.width, 2));
      at.marker_outside = side == Side::New && both_shown_;
    }
    return at;
  }

  term::Buffer& buf_;
  Rect area_;
  const AppState& state_;
  const DiffViewInput& in_;
  const Theme& t_;
  const FileDiff& file_;
  View view_ = View::SideBySide;
  bool both_shown_ = false;
  std::vector<Panel> panels_;
  std::vector<TargetIndexRange> ranges_;
  std::vector<Recorded> recorded_;
};

// Shows the path as the title and a message about halfway down the panel in place of content.
void draw_binary(term::Buffer& buf, const Rect& area, const AppState& state, const Theme& t) {
  term::Block block;
  block.borders = term::kAllBorders;
  block.border_style = Style::fg_only(t.border_unfocused);
  block.title = Line::raw(fmt::format(" {} ", state.file().path),
                          Style::fg_only(state.focus == Focus::DiffView ? t.border_focused : t.border_unfocused));
  term::Paragraph p;
  p.block = block;
  p.alignment = term::Alignment::Center;
  p.style.bg = t.background;
  const uint16_t inner_h = term::sat_sub(area.height, 2);
  p.lines = blank_lines(inner_h / 2);
  p.lines.push_back(Line::raw("Binary file - not displayed", Style::fg_only(t.text_muted)));
  p.render(buf, area);
}

// The editor takes part only when it is for this path and its target kind matches file_level. The
// annotation it edits is left out, so it appears once, as the editor, after the others.
std::vector<OverlaySlot> build_slots(std::span<const Annotation* const> annotations, AnnotationEditor* editor,
                                     std::string_view path, bool file_level) {
  const bool editor_counts = editor != nullptr && editor->path == path &&
                             std::holds_alternative<FileTarget>(editor->target) == file_level;
  std::vector<OverlaySlot> out;
  for (const Annotation* a : annotations) {
    if (editor_counts && editor->editing_id == a->id) continue;
    out.push_back(OverlaySlot::annotation(*a));
  }
  if (editor_counts) out.push_back(OverlaySlot::editor(*editor));
  return out;
}

}  // namespace

std::vector<OverlaySlot> build_file_slots(std::span<const Annotation* const> annotations, AnnotationEditor* editor,
                                          std::string_view path) {
  return build_slots(annotations, editor, path, true);
}

std::vector<OverlaySlot> build_line_slots(std::span<const Annotation* const> annotations, AnnotationEditor* editor,
                                          std::string_view path) {
  return build_slots(annotations, editor, path, false);
}

// For each line-range target, finds the first and last rows whose cell on that side has a number
// within its lines; file targets and targets matching no row add nothing.
std::vector<TargetIndexRange> compute_target_index_ranges(std::span<const AnnotationTarget> targets,
                                                          std::span<const DiffLine> rows) {
  std::vector<TargetIndexRange> out;
  for (const AnnotationTarget& target : targets) {
    const auto* range = std::get_if<LineRangeTarget>(&target);
    if (range == nullptr) continue;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& cell = cell_of(rows[r], range->side);
      if (!cell || cell->number < range->start_line || cell->number > range->end_line) continue;
      if (!first) first = r;
      last = r;
    }
    if (first) out.push_back({*first, last, range->side});
  }
  return out;
}

// Emits exactly count lines; indices past the available context become "~" placeholders so both
// panels stay aligned.
void render_context_lines(std::span<const ContextLine> context, std::size_t count, std::vector<Line>& lines,
                          std::string_view path, const highlight::FileHighlighter* highlighter, unsigned tab_width,
                          std::size_t line_width) {
  const Theme& t = theme::get();
  const Style prefix_style{.fg = t.line_number, .bg = t.context_lines_bg};
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<Span> spans;
    if (i < context.size()) {
      const ContextLine& c = context[i];
      spans.push_back({fmt::format("{:>4} ~ ", c.number), prefix_style});
      std::vector<Span> code;
      // Prefers the highlighter's spans for that line number with tabs expanded, and falls back to
      // highlighting the text when there is no highlighter or it returns nothing.
      if (highlighter != nullptr) code = expand_tabs_in_spans(highlighter->get_line_spans(c.number, t.context_lines_bg), tab_width);
      if (code.empty()) code = highlight::highlight_line_spans(c.text, path, t.context_lines_bg);
      for (Span& s : code) {
        // Drops a trailing carriage return so CRLF lines do not print it.
        if (!s.text.empty() && s.text.back() == '\r') s.text.pop_back();
        spans.push_back(std::move(s));
      }
    } else {
      spans.push_back({"     ~", prefix_style});
    }
    lines.emplace_back(pad_line_bg(std::move(spans), line_width, t.context_lines_bg));
  }
}

namespace {

// The collapsed and viewed sets are passed by address, so the input must not outlive the state.
SidebarInput sidebar_input(const AppState& state) {
  return SidebarInput{.items = state.sidebar_items,
                      .visible = state.sidebar_visible,
                      .collapsed_dirs = &state.collapsed_dirs,
                      .viewed_files = &state.viewed_files,
                      .current_file = state.current_file,
                      .selected_row = state.sidebar_selected,
                      .scroll = state.sidebar_scroll,
                      .h_scroll = state.sidebar_h_scroll,
                      .focused = state.focus == Focus::Sidebar,
                      .file_count = state.files.size(),
                      .total_added = state.total_added,
                      .total_removed = state.total_removed};
}

}  // namespace

// Lays out the header (stacked mode only), body and footer, then draws the sidebar on the left
// when shown, the binary notice or the panels, and finally the footer.
FrameLayout render_diff(term::Buffer& buf, const Rect& area, const AppState& state, const DiffViewInput& input) {
  const Theme& t = theme::get();
  Rect body;
  Rect footer;
  if (state.stacked_mode) {
    const std::array<Constraint, 3> parts{Constraint::length(kStackedHeaderRows), Constraint::min(0),
                                          Constraint::length(kFooterRows)};
    const auto rects = term::split(area, term::Direction::Vertical, parts);
    draw_stacked_header(buf, rects[0], state, t);
    body = rects[1];
    footer = rects[2];
  } else {
    const std::array<Constraint, 2> parts{Constraint::min(0), Constraint::length(kFooterRows)};
    const auto rects = term::split(area, term::Direction::Vertical, parts);
    body = rects[0];
    footer = rects[1];
  }
  Rect diff_area = body;
  if (state.show_sidebar) {
    const std::array<Constraint, 2> parts{Constraint::length(sidebar_width(body.width)), Constraint::min(0)};
    const auto rects = term::split(body, term::Direction::Horizontal, parts);
    render_sidebar(buf, rects[0], sidebar_input(state));
    diff_area = rects[1];
  }

  const FileDiff& file = state.file();
  FrameLayout result;
  FooterContext info;
  info.path = file.path;
  info.label = input.review_label;
  info.viewed_files = &state.viewed_files;
  info.search = &state.search;
  info.pull_request = input.pr;
  info.file_index = state.current_file;
  info.width = area.width;
  info.watching = state.watching;
  info.watch_off_notice = state.watch_off_notice;
  // Binary files return a default layout with no hunk or line counts.
  if (file.is_binary) {
    draw_binary(buf, diff_area, state, t);
  } else {
    result = PanelsDrawer(buf, diff_area, state, input).draw();
    if (state.show_sidebar && !diff_area.empty()) {
      const Style border = Style::fg_only(t.border_unfocused);
      // Junction glyphs mark where the sidebar's border meets the diff area's top and bottom
      // edges.
      buf.set_string(diff_area.x, diff_area.y, "┬", border);
      buf.set_string(diff_area.x, static_cast<uint16_t>(diff_area.bottom() - 1), "┴", border);
    }
    info.current_hunk = state.current_hunk;
    info.hunk_count = input.hunks.size();
    for (const DiffLine& row : input.rows) {
      // A modified row counts once as added and once as removed.
      if (row.change_type == ChangeType::Insert || row.change_type == ChangeType::Modified) ++info.added_lines;
      if (row.change_type == ChangeType::Delete || row.change_type == ChangeType::Modified) ++info.removed_lines;
    }
  }
  render_footer(buf, footer, info);
  // Tags the layout with the state generation it was drawn from.
  result.cache_generation = state.cache_generation;
  return result;
}

}  // namespace ombrel_cli::render
