/*
 * Draws the global search overlay. The left half is a rounded box holding the query line, a rule
 * and the scrolled list of scored results, with matched characters highlighted and the selected
 * row filled. The right pane previews the selected entry's file rows around its target row.
 * preview_lines orders those rows so that a run of changes shows its old lines before its new
 * ones, and lighten_for_target marks the target row. Everything is read from GlobalSearchState:
 * its results, entries, selection, the list and preview scroll offsets and per-file highlighters;
 * nothing is written back.
 */
#include "viewer/render/global_search_view.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/utf8_count.h"
#include "command/diff/theme.h"
#include "term/widgets.h"
#include "viewer/render/row_style.h"

namespace ombrel_cli::render {
namespace {

using term::Line;
using term::Rect;
using term::Span;
using term::Style;

// Counts decimal digits; 0 gives 1 and 1234 gives 4.
std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void draw_line(term::Buffer& buf, const Rect& area, uint16_t row, Line line) {
  // Rows past the area's height are dropped, so callers can pass any row index.
  if (row >= area.height) return;
  term::Paragraph p;
  p.lines.push_back(std::move(line));
  p.render(buf, Rect{area.x, static_cast<uint16_t>(area.y + row), area.width, 1});
}

Style kind_style(SearchLineKind kind, const Theme& t) {
  switch (kind) {
    case SearchLineKind::Context: return Style::fg_only(t.text_muted);
    case SearchLineKind::Added: return Style::fg_only(t.count_added);
    case SearchLineKind::Removed: return Style::fg_only(t.count_removed);
    case SearchLineKind::Modified: return Style::fg_only(t.status_modified);
  }
  return {};
}

char kind_char(SearchLineKind kind) {
  static constexpr std::array<char, 4> kChars{' ', '+', '-', '~'};
  // The table is indexed by the enumerator's value, so its order must match SearchLineKind's
  // order.
  return kChars[static_cast<std::size_t>(kind)];
}

Line result_row(const GlobalSearchState& s, const ScoredResult& r, const GlobalSearchEntry& e, bool selected,
                std::size_t width, const Theme& t) {
  std::vector<Span> spans;
  const std::optional<term::Color> sel_bg = selected ? std::optional(t.selected_bg) : std::nullopt;
  if (selected) {
    spans.push_back({"❯ ", Style{.fg = t.border_focused, .bg = t.selected_bg, .add = term::kBold}});
  } else {
    spans.push_back({"  ", {}});
  }
  Style kind = kind_style(e.kind, t).with(term::kBold);
  kind.bg = sel_bg;
  spans.push_back({std::string(1, kind_char(e.kind)) + " ", kind});

  // r.positions are code-point indexes into search_text; this turns them into a lookup sized to
  // the highest one.
  std::vector<bool> matched;
  for (uint32_t p : r.positions) {
    if (p >= matched.size()) matched.resize(p + 1, false);
    matched[p] = true;
  }
  // The first `prefix` code points (the path's code points, the line number's digits and 3 more)
  // are drawn muted when they are neither matched nor selected.
  const std::size_t prefix = count_code_points(e.path) + digits(e.line_number) + 3;
  std::size_t index = 0;
  std::size_t shown = 0;
  std::optional<Style> current;
  std::string piece;
  const std::string_view text = e.search_text;
  for (std::size_t i = 0; i < text.size(); ++index) {
    const std::size_t len = decode_utf8_at(text, i).length;
    // Horizontally scrolled code points are skipped but still counted in `index`, so matches keep
    // lining up with their positions.
    if (index < s.list_h_scroll) {
      i += len;
      continue;
    }
    Style style;
    if (index < matched.size() && matched[index]) {
      style = Style{.fg = t.search_match_fg, .add = term::kBold};
    } else if (selected) {
      style = Style::fg_only(t.selected_fg);
    } else {
      style = Style::fg_only(index < prefix ? t.text_muted : t.text_primary);
    }
    style.bg = sel_bg;
    // Consecutive code points with the same style are merged into one span, and a new span starts
    // only when the style changes.
    if (current && *current != style) {
      spans.push_back({std::move(piece), *current});
      piece.clear();
    }
    current = style;
    piece.append(text.substr(i, len));
    ++shown;
    i += len;
  }
  if (current) spans.push_back({std::move(piece), *current});
  // The marker and the kind character each take 2 cells, hence shown + 4. For example, width 40
  // with 20 shown code points pads 16 selected-background spaces. `shown` counts code points, not
  // display cells.
  if (selected && width > shown + 4) spans.push_back({std::string(width - (shown + 4), ' '), Style{.bg = t.selected_bg}});
  return Line(std::move(spans));
}

void draw_results(term::Buffer& buf, const Rect& pane, std::string_view title, const GlobalSearchState& s,
                  const Theme& t) {
  term::Block block;
  block.borders = term::kAllBorders;
  block.border_type = term::BorderType::Rounded;
  block.border_style = Style::fg_only(t.border_focused);
  // With an empty query the title gives the total line count; otherwise it gives results out of
  // entries, e.g. " Files · 12/300 ".
  block.title = Line::raw(s.query.empty() ? fmt::format(" {} · {} lines ", title, s.entries().size())
                                          : fmt::format(" {} · {}/{} ", title, s.results.size(), s.entries().size()),
                          Style::fg_only(t.text_secondary));
  block.render(buf, pane);
  const Rect inner = block.inner(pane);
  if (inner.empty()) return;
  const std::array<term::Constraint, 3> parts{term::Constraint::length(1), term::Constraint::length(1),
                                              term::Constraint::min(1)};
  const auto bands = term::split(inner, term::Direction::Vertical, parts);
  draw_line(buf, bands[0], 0,
            Line({Span{"❯ ", Style{.fg = t.border_focused, .add = term::kBold}},
                  Span{s.query, Style::fg_only(t.text_primary)}, Span{"█", Style::fg_only(t.border_focused)}}));
  std::string rule;
  for (uint16_t i = 0; i < bands[1].width; ++i) rule += "─";
  draw_line(buf, bands[1], 0, Line::raw(std::move(rule), Style::fg_only(t.border_unfocused)));
  const Rect list = bands[2];
  if (s.not_started()) {
    draw_line(buf, list, 0,
              Line::raw(std::string(kSearchNotStarted), Style{.fg = t.text_muted, .add = term::kItalic}));
    return;
  }
  const std::size_t rows = list.height;
  const std::size_t n = s.results.size();
  const std::size_t room = std::max<std::size_t>(rows, 1);
  // The start is capped so that the last page stays full. With 50 results, 10 rows and list_scroll
  // 45, it starts at 40. room is at least 1, so a zero-height list does not compute n - 0.
  const std::size_t start = std::min(s.list_scroll, n > room ? n - room : 0);
  uint16_t y = 0;
  for (std::size_t i = start; i < n && y < rows; ++i) {
    const ScoredResult& r = s.results[i];
    // Results pointing past the entries are skipped without using a row.
    if (r.entry_index >= s.entries().size()) continue;
    draw_line(buf, list, y++, result_row(s, r, s.entries()[r.entry_index], i == s.selected, list.width, t));
  }
}

// The syntax pieces of one preview line, scrolled and cut to `width`
// characters and filled up to it.
std::vector<Span> preview_content(const GlobalSearchState& s, const GlobalSearchEntry& e, const NumberedLine& line,
                                  Side side, term::Color line_bg, std::size_t width, const Theme& t) {
  std::vector<Span> pieces;
  const std::span<const FileSnapshot> files = s.snapshots();
  // Falls back to a tab width of 4 when the entry's file index has no snapshot.
  const unsigned tab_width = e.file_index < files.size() ? files[e.file_index].tab_width : 4;
  if (const auto* h = s.highlighter_for(e.file_index, side)) {
    pieces = expand_tabs_in_spans(h->get_line_spans(line.number, line_bg), tab_width);
  }
  for (Span& p : pieces) {
    // A trailing carriage return is removed from each piece so that it is not drawn.
    if (p.text.ends_with('\r')) p.text.pop_back();
  }
  // With no highlighter, or no spans from it, the line's plain text is used as the only piece.
  if (pieces.empty()) pieces.push_back({line.text, Style{.fg = t.text_primary, .bg = line_bg}});
  std::vector<Span> out;
  std::size_t drop = s.preview_h_scroll;
  std::size_t used = 0;
  for (Span& p : pieces) {
    std::string_view text = p.text;
    // `drop` carries across pieces, so a scroll longer than one piece keeps consuming code points
    // from the next.
    while (drop > 0 && !text.empty()) {
      text.remove_prefix(decode_utf8_at(text, 0).length);
      --drop;
    }
    if (text.empty()) continue;
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < text.size() && used + n < width) {
      i += decode_utf8_at(text, i).length;
      ++n;
    }
    if (n > 0) out.push_back({std::string(text.substr(0, i)), p.style});
    used += n;
    if (used >= width) break;
  }
  // The result is always `width` code points long, padded with the line's background, so each
  // preview row fills the pane.
  if (used < width) out.push_back({std::string(width - used, ' '), Style{.bg = line_bg}});
  return out;
}

void draw_preview(term::Buffer& buf, const Rect& pane, const GlobalSearchState& s, const Theme& t) {
  const GlobalSearchEntry* e = s.selected_entry();
  term::Block block;
  block.borders = term::kAllBorders;
  block.border_type = term::BorderType::Rounded;
  block.border_style = Style::fg_only(t.border_unfocused);
  block.style = Style{.bg = t.background};
  block.title = Line::raw(e ? fmt::format(" {}:{} ", e->path, e->line_number) : std::string(" preview "),
                          Style::fg_only(t.text_secondary));
  block.render(buf, pane);
  const Rect inner = block.inner(pane);
  if (inner.empty()) return;
  if (!e) {
    // With no selected entry, "no matches" appears only once a query has been typed.
    if (!s.query.empty()) {
      draw_line(buf, inner, 0,
                Line::raw("  no matches", Style{.fg = t.text_muted, .bg = t.background, .add = term::kItalic}));
    }
    return;
  }
  const std::span<const DiffLine> rows = s.rows_for(e->file_index);
  const std::vector<PreviewRowMeta> lines = preview_lines(rows, e->row_index, e->side);
  const std::size_t h = inner.height;
  const auto target = std::find_if(lines.begin(), lines.end(), [](const PreviewRowMeta& m) { return m.is_target; });
  const std::size_t target_at = target == lines.end() ? 0 : static_cast<std::size_t>(target - lines.begin());
  // The target is centred: with the target at index 30 and a height of 10, base is 25.
  // preview_scroll then shifts that, and the sum is clamped to [0, lines - height]. For example,
  // with 28 lines, 25 + 0 becomes 18.
  const int64_t base = target == lines.end() ? 0 : std::max<int64_t>(static_cast<int64_t>(target_at) - static_cast<int64_t>(h / 2), 0);
  const int64_t limit = lines.size() > h ? static_cast<int64_t>(lines.size() - h) : 0;
  const auto start = static_cast<std::size_t>(std::clamp<int64_t>(base + s.preview_scroll, 0, limit));
  const bool dark = t.mode == ThemeMode::Dark;
  // 6 cells go to the marker and the four-wide line number with its trailing space.
  const std::size_t content_width = inner.width > 6 ? inner.width - 6u : 0;
  for (std::size_t k = start; k < std::min(start + h, lines.size()); ++k) {
    const PreviewRowMeta& m = lines[k];
    const DiffLine& row = rows[m.row];
    const NumberedLine& line = m.new_side ? *row.new_line : *row.old_line;
    term::Color line_bg = t.background;
    term::Color number_bg = t.background;
    term::Color number_fg = t.line_number;
    // Old-side lines take the removed colours. New-side lines of inserted or modified rows take
    // the added colours, and equal rows keep the plain background.
    if (!m.new_side) {
      line_bg = t.removed_bg;
      number_bg = t.removed_gutter_bg;
      number_fg = t.removed_gutter_fg;
    } else if (row.change_type == ChangeType::Insert || row.change_type == ChangeType::Modified) {
      line_bg = t.added_bg;
      number_bg = t.added_gutter_bg;
      number_fg = t.added_gutter_fg;
    }
    if (m.is_target) {
      line_bg = lighten_for_target(line_bg, dark);
      number_bg = lighten_for_target(number_bg, dark);
    }
    std::vector<Span> spans;
    spans.push_back(m.is_target ? Span{"▌", Style{.fg = t.border_focused, .bg = number_bg}}
                                : Span{" ", Style{.bg = number_bg}});
    spans.push_back({fmt::format("{:>4} ", line.number), Style{.fg = number_fg, .bg = number_bg}});
    for (Span& p : preview_content(s, *e, line, m.new_side ? Side::New : Side::Old, line_bg, content_width, t)) {
      spans.push_back(std::move(p));
    }
    draw_line(buf, inner, static_cast<uint16_t>(k - start), Line(std::move(spans)));
  }
}

}  // namespace

// Collects preview rows in display order. Equal rows first flush the pending new-side lines, then
// add their own new side. Deleted rows and the old side of modified rows go out at once, while
// inserted rows and the new side of modified rows wait in `pending`. So [Equal a, Modified b→B,
// Insert C, Equal d] gives a, b, B, C, d. A row is the target only when both its index and its
// side match.
std::vector<PreviewRowMeta> preview_lines(std::span<const DiffLine> rows, std::size_t target_row, Side target_side) {
  std::vector<PreviewRowMeta> out;
  std::vector<PreviewRowMeta> pending;
  auto meta = [&](std::size_t r, bool new_side) {
    return PreviewRowMeta{r, new_side, r == target_row && (target_side == Side::New) == new_side};
  };
  auto flush = [&] {
    out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const DiffLine& row = rows[r];
    switch (row.change_type) {
      case ChangeType::Equal:
        flush();
        if (row.new_line) out.push_back(meta(r, true));
        break;
      case ChangeType::Delete:
        if (row.old_line) out.push_back(meta(r, false));
        break;
      case ChangeType::Insert:
        if (row.new_line) pending.push_back(meta(r, true));
        break;
      case ChangeType::Modified:
        if (row.old_line) out.push_back(meta(r, false));
        if (row.new_line) pending.push_back(meta(r, true));
        break;
    }
  }
  // Flushes new-side lines that are still pending when the rows end in a change.
  flush();
  return out;
}

// RGB colours get 18 added to each channel, capped at 255 (250 becomes 255). Other colour kinds
// are replaced by one fixed colour for dark themes and another for light ones.
term::Color lighten_for_target(const term::Color& c, bool dark) {
  if (c.kind == term::Color::Kind::Rgb) {
    auto up = [](uint8_t v) { return static_cast<uint8_t>(std::min(v + 18, 255)); };
    return term::Color::rgb(up(c.r), up(c.g), up(c.b));
  }
  return dark ? term::Color::rgb(55, 58, 68) : term::Color::rgb(225, 228, 232);
}

void render_global_search(term::Buffer& buf, const term::Rect& area, std::string_view title,
                          const GlobalSearchState& state) {
  const Theme& t = theme::get();
  term::clear_area(buf, area);
  // The results take half the width, and the preview takes whatever is left.
  const std::array<term::Constraint, 2> halves{term::Constraint::percentage(50), term::Constraint::min(0)};
  const auto panes = term::split(area, term::Direction::Horizontal, halves);
  draw_results(buf, panes[0], title, state, t);
  draw_preview(buf, panes[1], state, t);
}

}  // namespace ombrel_cli::render
